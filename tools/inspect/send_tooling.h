#pragma once

// What the route, send and recents commands share: the services of a send over the
// program's folders of the environment (XDG_*), made as the program makes them, with the
// program's server; and the JSON they print.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "base/child_process.h"
#include "base/growing_pool.h"
#include "base/http_fetch.h"
#include "http/connection_threads.h"
#include "base/user_defaults.h"
#include "media/probe_cache.h"
#include "model/send_controller.h"
#include "model/send_routing.h"
#include "model/settings_store.h"
#include "server/client_tracker.h"
#include "server/companion_server.h"
#include "server/sent_files.h"
#include "server/share_registry.h"
#include "streams/dash_sessions.h"
#include "transcode/transcode_manager.h"

namespace velmora::inspect {

// "NAME=FOLDER" of --share: the folder made absolute and standardized.
Share parseShareArgument(const std::string& text);
// A path (made absolute) or a link; throws std::invalid_argument for anything else.
SendSource parseSourceArgument(const std::string& text);

class ProgramSendServices {
public:
    // Locates ffmpeg as the program does (the ffmpeg folder of the settings first) and
    // hands the tools to the services.
    explicit ProgramSendServices(std::vector<Share> shares);
    // Stops the server and every transcode.
    ~ProgramSendServices();
    ProgramSendServices(const ProgramSendServices&) = delete;
    ProgramSendServices& operator=(const ProgramSendServices&) = delete;

    // Starts the server on `port` (0: any free one), on 127.0.0.1 only when `loopbackOnly`.
    std::uint16_t startServer(std::uint16_t port, bool loopbackOnly);
    SendEnvironment environment();
    UserDefaults& defaults() { return defaults_; }

    template <typename T>
    T run(asio::awaitable<T> operation) {
        return asio::co_spawn(pool_, std::move(operation), asio::use_future).get();
    }

private:
    asio::thread_pool pool_{2};
    FileUserDefaults defaults_;
    SettingsStore settings_;
    HttpClient web_{4};
    ChildLauncher launcher_;
    GrowingPool listings_{"listing", 2};
    ConnectionThreads connections_{2};
    ClientTracker clients_;
    ProbeCache probes_;
    ShareRegistry shares_;
    SentFiles sent_;
    DASHSessions streams_;
    TranscodeManager transcoder_;
    std::optional<CompanionServer> server_;
    std::optional<std::uint16_t> port_;
};

// Texts that are not UTF-8 (file names) are printed with U+FFFD.
void printLine(const nlohmann::json& line);

nlohmann::json routeJSON(const SendRoute& route);
// {"failure": case, "sentence"}: the remote API's case, "transcodeRefusal", "service" for
// another service's sentence, "system" for anything else.
nlohmann::json sendFailureJSON(const std::exception& error);
nlohmann::json phaseJSON(const SendController::Phase& phase);
nlohmann::json currentJSON(const std::optional<SendController::Current>& current);
nlohmann::json recentsJSON(const std::vector<SendController::Recent>& recents);

}  // namespace velmora::inspect
