#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/network_info.h"
#include "base/observation.h"
#include "base/user_defaults.h"
#include "tv/apple_tv.h"
#include "tv/dns_sd_browser.h"
#include "tv/service_merge.h"

namespace velmora {

// Finds the Apple TVs on the local network by DNS-SD and keeps the ones the user
// added by address. Browses "_airplay._tcp" (every Apple TV) and "_http._tcp"
// (the Velmora app, under the names Velmora or Orvanel with an optional " (N)"),
// resolves each instance on each interface and asks for its IPv4 address, then
// merges what is resolved into `discovered`. Lives on the program's main
// executor: every call and every DNS-SD answer runs there.
//
// Failures: a browse that cannot start or fails later is logged ("remote") and
// recorded in `problems` by kind; the other kind keeps browsing. Resolve and
// address failures are logged and leave the lookup as it was. An unreadable
// stored list of hand-added TVs gives an empty `manual`; it stays stored until
// the next save, which first copies it to a new setting
// "manualAppleTVs.unreadable-YYYYMMDD-HHMMSS" (the five newest are kept).
class TVBrowser {
public:
    enum class Kind { airplay, velmora };
    static constexpr Kind kinds[] = {Kind::airplay, Kind::velmora};
    static std::string_view rawValue(Kind kind);

    struct Problem {
        enum class Type { failed, localNetworkDenied };
        Type type = Type::failed;
        std::int32_t code = 0;  // the DNS-SD error code of `failed`
        static Problem from(std::int32_t code);
        bool operator==(const Problem&) const = default;
    };

    enum class Property { discovered, manual, isBrowsing, problems };

    using Service = TVService;
    using InterfaceSource = std::function<std::vector<NetworkInfo::Interface>()>;

    // Over Avahi, answering on `mainExecutor`.
    TVBrowser(boost::asio::any_io_executor mainExecutor, UserDefaults& defaults);
    // Over any back-end; tests give a fake one and their own interfaces.
    TVBrowser(std::unique_ptr<DnsSdBrowser> dnsSd, UserDefaults& defaults,
              InterfaceSource interfaces = NetworkInfo::localInterfaces);
    ~TVBrowser();
    TVBrowser(const TVBrowser&) = delete;
    TVBrowser& operator=(const TVBrowser&) = delete;

    // Starts one browse per kind unless one runs: to retry a failed kind, stop first.
    void startBrowsing();
    // Ends every operation and forgets what was found; `manual` and `problems` stay.
    void stopBrowsing();

    const std::vector<AppleTV>& discovered() const { return discovered_; }
    const std::vector<AppleTV>& manual() const { return manual_; }
    bool isBrowsing() const { return isBrowsing_; }
    const std::map<Kind, Problem>& problems() const { return problems_; }

    // `discovered` then `manual`, each id once.
    std::vector<AppleTV> allTVs() const;
    // Only when both kinds failed: refused access, else the AirPlay code.
    std::optional<Problem> discoveryProblem() const;

    // Replaces any entry of the same host and port; an empty name takes the host.
    // A host of only white space adds nothing.
    void addManualTV(const std::string& name, const std::string& host, std::int64_t port);
    void removeManualTV(const AppleTV& tv);

    // Called with the property that changed, only when its value changed.
    ObservationToken observe(Observers<Property>::Callback callback) { return observers_.observe(std::move(callback)); }

    // This computer's name on the network: the back-end's, else the local host name plus ".local".
    std::optional<std::string> ownHostName() const;

private:
    struct Lookup;

    void handleBrowseReply(Kind kind, const DnsSdBrowser::BrowseReply& reply);
    void handleBrowseError(const std::optional<std::string>& type, Kind reporter, std::int32_t code);
    void recordBrowseFailure(Kind kind, std::int32_t code);
    void startLookup(Lookup& lookup);
    void handleResolveReply(Lookup& lookup, std::int32_t code, const DnsSdBrowser::ResolveReply& reply);
    void lookupAddress(Lookup& lookup, const std::string& hostTarget, std::int64_t port,
                       std::map<std::string, std::string> txt, std::uint32_t interface);
    void handleAddressReply(Lookup& lookup, std::int32_t code, const sockaddr* address);
    void storeFound(const std::string& serviceKey, std::uint32_t interface, Service service);
    void refreshTVs();
    void loadManualTVs();
    void saveManualTVs();

    void setDiscovered(std::vector<AppleTV> tvs);
    void setManual(std::vector<AppleTV> tvs);
    void updateIsBrowsing();
    void setProblem(Kind kind, std::optional<Problem> problem);

    std::unique_ptr<DnsSdBrowser> dnsSd_;
    UserDefaults& defaults_;
    InterfaceSource interfaces_;

    std::vector<AppleTV> discovered_;
    std::vector<AppleTV> manual_;
    bool isBrowsing_ = false;
    std::map<Kind, Problem> problems_;

    std::map<Kind, DnsSdBrowser::OperationHandle> browseRefs_;
    std::map<std::string, std::unique_ptr<Lookup>> lookups_;
    std::map<std::string, std::map<std::uint32_t, Service>> found_;
    std::optional<nlohmann::json> unreadableManual_;
    Observers<Property> observers_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace velmora
