#pragma once

// What app-launch and app-play share: every service of the program over the
// environment's folders and settings (XDG_*), made in the program's start order,
// and the application model over them, on a loop this thread runs. Discovery
// runs over a fake back-end that knows the TVs it is given; the announcement
// goes to an advertiser that prints it; the server listens on 127.0.0.1 only.
//
//   InspectApp app(facts);
//   app.model().launch();
//   app.run(steps());   // until the steps end; then the model shuts down

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/network_info.h"
#include "model/app_model.h"
#include "tv/apple_tv.h"
#include "tv/tv_browser.h"

namespace velmora::inspect {

struct InspectFacts {
    // Unset: this machine's.
    std::optional<std::string> computerName;
    bool noHostName = false;
    std::optional<std::string> hostName;
    std::optional<std::vector<NetworkInfo::Interface>> interfaces;
    // The DNS-SD error the advertiser reports for every registration.
    std::optional<std::int32_t> advertiseFailure;
    // Prints {"publish": {"name", "port", "txt"}} and {"withdraw": true}.
    bool printsAnnouncement = true;
};

// --interface NAME=ADDRESS: an IPv4 interface with a /24 mask.
NetworkInfo::Interface parseInterfaceArgument(const std::string& text);
// TVJSON {"name", "host" (IPv4), "port", "velmoraSeen"}: a TV as discovery finds it.
AppleTV parseTVArgument(const std::string& text);
// A number of seconds, at least 0, of a STEP such as "wait=1.5".
double stepSeconds(const std::string& step, const std::string& value);

nlohmann::json optionalJSON(const std::optional<std::string>& text);
nlohmann::json shareStatusJSON(const ShareStatus& status);

class InspectApp {
public:
    explicit InspectApp(const InspectFacts& facts);
    // Shuts the model down when `run` did not, then every loop.
    ~InspectApp();
    InspectApp(const InspectApp&) = delete;
    InspectApp& operator=(const InspectApp&) = delete;

    AppModel& model();
    TVBrowser& tvs();
    // Adds `tv` to the browser's discovered list; browsing must have started.
    void discover(const AppleTV& tv);
    // Runs `body` on the model's loop, then shuts the model down; what `body` throws is rethrown.
    void run(std::function<asio::awaitable<void>()> body);
    // Resumes the caller on the model's loop after `seconds`.
    asio::awaitable<void> wait(double seconds);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace velmora::inspect
