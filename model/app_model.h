#pragma once

// The program's controller on the main executor: launches the services in
// order, keeps the server, the announcement and the transcoder in step with
// the settings while the program runs, and shuts them down.
//
//   AppModel model(executors.mainExecutor(), services.forModel(), systemMachine(executors.io()), advertiser);
//   model.launch();                  // on the main executor, once
//   co_await model.shutdown();       // at quit: no connection, transcode or ffmpeg is left
//
// Settings take effect while it runs: a new "port" restarts the server (restarts
// never overlap) and announces it again; "sharingEnabled" withdraws the shares
// from the server (they answer 403 "Folder sharing is off in Velmora
// Companion.") or brings them back, and the announcement says "sharing=0" or "1"; "quality", "allowSoftwareDecode" and "ffmpegFolder"
// look for the tools again and reach the transcoder for its next session;
// "maxCacheGB" reaches the transcoder's next sweep.
//
// Every second it refreshes the transcodes, the recent clients and the share
// status, and announces again when this computer's name, host name or addresses
// changed (a TV would otherwise be sent to an old address). Every 30 seconds it
// sweeps the cache and installs a downloaded update when the program is idle.
//
// Failures do not throw: a server that cannot listen leaves serverPort none and
// serverError its sentence ("Ports 8790–8799 are all in use."); no ffmpeg leaves
// tools none and is logged.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/async_limiter.h"
#include "base/network_info.h"
#include "base/observation.h"
#include "media/ffmpeg_tools.h"
#include "model/library_model.h"
#include "model/send_controller.h"
#include "model/settings_store.h"
#include "model/share_status.h"
#include "server/client_tracker.h"
#include "transcode/hardware_support.h"
#include "transcode/managed_session.h"
#include "tv/announcement.h"
#include "tv/apple_tv.h"

namespace velmora {

class ClientTracker;
class CompanionServer;
class LocationsModel;
class DASHSessions;
class ProbeCache;
class SentFiles;
class ServiceAdvertiser;
class ShareRegistry;
class Thumbnailer;
class TranscodeManager;
class TVBrowser;
class TVLinks;
class Updates;

// The name shown for this computer when the system knows none.
inline constexpr const char* fallbackComputerName = "Computer";

// The machine as the model sees it; tests feed their own.
struct MachineFacts {
    // Callable from any thread (the server names the computer in its answers).
    std::function<std::optional<std::string>()> computerName;
    std::function<std::optional<std::string>()> localHostName;
    std::function<std::vector<NetworkInfo::Interface>()> interfaces;
    std::function<std::chrono::system_clock::time_point()> now;
    // Resumes the awaiting coroutine on its own executor after `length`; the timer lives elsewhere.
    std::function<asio::awaitable<void>(std::chrono::milliseconds length)> sleep;
    // Looks for ffmpeg and ffprobe (the user's folder first; empty for none) off the main executor.
    std::function<asio::awaitable<std::optional<FFmpegTools>>(std::string ffmpegFolder)> locateTools;
};

// This computer's: timers and the tools' search on `io`, the io pool.
MachineFacts systemMachine(asio::any_io_executor io);

// Transcodes encoding or paused.
std::size_t activeTranscodeCount(const std::vector<TranscodeSnapshot>& sessions);
// No transcode encoding or paused, no send preparing or playing, and nothing
// served in the last 900 seconds (exactly 900 is not yet idle).
bool isIdleForUpdate(const std::vector<TranscodeSnapshot>& sessions, SendController::Phase::Case phase,
                     std::optional<std::chrono::system_clock::time_point> lastServed,
                     std::chrono::system_clock::time_point now);
// "http://127.0.0.1:PORT/hls/ID/NAME" of a transcode; none without a port.
std::optional<std::string> previewURLFor(std::optional<std::uint16_t> port, const TranscodeSnapshot& session);

// Runs an operation so that runs never overlap: an ask while it runs makes one
// more run after it, and every asker resumes once a run that began after its ask ended.
class SerialRuns {
public:
    explicit SerialRuns(std::function<asio::awaitable<void>()> operation) : operation_(std::move(operation)) {}
    asio::awaitable<void> run();
    bool running() const { return running_; }
    // Resumes once no run is under way, asking for none.
    asio::awaitable<void> idle();

private:
    std::function<asio::awaitable<void>()> operation_;
    bool running_ = false;
    bool again_ = false;
    WaitingQueue done_;
};

// The Apple TV that `play` sends to: the chosen one, else the first that runs
// Velmora, else the first known; none with no TV known. The screens that name
// the target before a send ask this too.
std::optional<AppleTV> playTarget(const std::optional<AppleTV>& selected, const std::vector<AppleTV>& tvs);

class AppModel {
public:
    // The services it drives, made by app/services in start order; they outlive the model.
    struct Services {
        SettingsStore& settings;
        const HardwareSupport& hardware;
        ClientTracker& clientTracker;
        Thumbnailer& thumbnailer;
        CompanionServer& server;
        ProbeCache& probes;
        ShareRegistry& shareRegistry;
        SentFiles& sentFiles;
        DASHSessions& streams;
        TranscodeManager& transcoder;
        LibraryModel& library;
        // Where the server reads folders for listings.
        asio::any_io_executor listingWorkers;
        TVBrowser& tvs;
        SendController& sender;
        // Forgets pairings.
        TVLinks& links;
        Updates& updates;
        LocationsModel& locations;
    };

    // One per observable field.
    enum class Change { serverPort, serverError, tools, toolsChecked, cacheBytes, sessions, clients, shareStatus, pendingFile };

    // How long nothing must have been served before an update installs itself.
    static constexpr std::chrono::seconds quietBeforeUpdate{900};

    // Starts nothing. `main` is the executor the model runs on (one thread).
    AppModel(asio::any_io_executor main, Services services, MachineFacts machine, ServiceAdvertiser& advertiser);
    ~AppModel();
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // Once: reaps the ffmpeg an earlier run left, hands the shares to the
    // server, then in the background starts the server, looks for the tools
    // (requests that need them wait), scans the shares, and every 30 seconds
    // sweeps and measures the transcode cache. A second call does nothing.
    void launch();
    // Before `launch`: tells `step` the name of each operation of the launch and
    // of the start-up as it begins ("reapStaleFFmpeg", "refreshShares",
    // "startBrowsing", "activateUpdates", "startServer", "checkTools", "startScan").
    void traceLaunch(std::function<void(std::string_view operation)> step) { launchTrace_ = std::move(step); }
    // Withdraws the announcement, stops the server (connections get a second),
    // stops every transcode and reaps what ffmpeg is left.
    asio::awaitable<void> shutdown();

    // (Re)starts the server on the "port" setting (clamped into 0…65535, then
    // up to nine ports above) and announces it.
    asio::awaitable<void> startServer();
    // Looks for ffmpeg and ffprobe and hands the result to the probes, the relay and the transcoder.
    asio::awaitable<void> checkTools();
    // The tools, the transcode settings and the hardware, for the transcoder's next session and sweep.
    asio::awaitable<void> updateTranscoderEnvironment();
    // Hands the shares and the sharing switch to the server's registry and announces again when that changed.
    void refreshShares();
    // Publishes the server when its port or the sharing flag changed since the last publication.
    void announce();

    // Refreshes `sessions` and `clients` (both tell their observers every time) and `shareStatus`.
    asio::awaitable<void> refreshShareStatus();
    // Stops every transcode, empties the segment cache and shows it at once.
    asio::awaitable<void> clearCache();
    // Stops one transcode's ffmpeg, then refreshes what the screens show of the sessions.
    asio::awaitable<void> stopTranscode(std::string sessionID);
    // No transcode running or paused, no send preparing or playing, nothing served for 900 s.
    asio::awaitable<bool> isIdleForUpdate();

    // Plays a file path, a "file:" URL or an http(s) link on the chosen Apple TV
    // (else the first running Velmora, else the first known); with no Apple TV
    // known it waits in `pendingFile`. Text that is none of these is ignored.
    void play(const std::string& source);
    void play(const SendSource& source);
    // Remembers the choice and sends the waiting file there.
    void selectTV(const AppleTV& tv);
    // The TV named by "selectedTVID" among those known, else the only one known.
    std::optional<AppleTV> selectedTV() const;
    // The banner was dismissed.
    void dismissPendingFile();
    // Forgets the TV's pairing and closes its link; its web PIN stays.
    asio::awaitable<void> forgetTVPairing(AppleTV tv);
    // The JPEG of the video's thumbnail; none without tools, for a link or when ffmpeg fails.
    asio::awaitable<std::optional<std::filesystem::path>> thumbnail(std::string source);
    // "http://127.0.0.1:PORT/hls/ID/NAME" of a transcode, for the preview player; none without a server.
    std::optional<std::string> previewURL(const TranscodeSnapshot& session) const;
    // Transcodes encoding or paused.
    std::size_t activeTranscodeCount() const;

    // This computer's name as the user sees it.
    std::string computerName() const;
    std::optional<std::string> localHostName() const { return machine_.localHostName(); }
    // By host name (else the first address, else "localhost"); none without a server.
    std::optional<std::string> serverURL() const;
    // By the first interface's address; none without a server or an interface.
    std::optional<std::string> ipURL() const;

    const std::optional<std::uint16_t>& serverPort() const { return serverPort_; }
    const std::optional<std::string>& serverError() const { return serverError_; }
    const std::optional<FFmpegTools>& tools() const { return tools_; }
    bool toolsChecked() const { return toolsChecked_; }
    std::int64_t cacheBytes() const { return cacheBytes_; }
    const std::vector<TranscodeSnapshot>& sessions() const { return sessions_; }
    const std::vector<ClientTracker::Client>& clients() const { return clients_; }
    const ShareStatus& shareStatus() const { return shareStatus_; }
    const std::optional<std::string>& pendingFile() const { return pendingFile_; }
    const HardwareSupport& hardware() const { return services_.hardware; }
    SettingsStore& settings() const { return services_.settings; }
    TVBrowser& tvs() const { return services_.tvs; }
    LibraryModel& library() const { return services_.library; }
    SendController& sender() const { return services_.sender; }
    Updates& updates() const { return services_.updates; }
    LocationsModel& locations() const { return services_.locations; }
    TranscodeManager& transcoder() const { return services_.transcoder; }

    ObservationToken observe(std::function<void(Change)> callback) { return observers_.observe(std::move(callback)); }

private:
    struct Announced {
        bool sharing;
        std::uint16_t port;
        std::chrono::system_clock::time_point since;
    };

    asio::awaitable<void> startUp();
    asio::awaitable<void> shareStatusLoop();
    asio::awaitable<void> maintenanceLoop();
    Announcement currentAnnouncement(bool sharing, std::uint16_t port) const;
    void startSend(SendSource source, AppleTV tv);
    asio::awaitable<void> sendWhenListening(SendSource source, AppleTV tv);
    asio::awaitable<void> startServerOnce();
    asio::awaitable<void> checkToolsOnce();
    asio::awaitable<void> pushShares();
    void settingChanged(SettingsStore::Change change);

    template <typename T>
    void assign(T& field, T value, Change change);
    void launchStep(std::string_view operation) const {
        if (launchTrace_) launchTrace_(operation);
    }

    asio::any_io_executor main_;
    Services services_;
    MachineFacts machine_;
    ServiceAdvertiser& advertiser_;

    std::optional<std::uint16_t> serverPort_;
    std::optional<std::string> serverError_;
    std::optional<FFmpegTools> tools_;
    bool toolsChecked_ = false;
    std::int64_t cacheBytes_ = 0;
    std::vector<TranscodeSnapshot> sessions_;
    std::vector<ClientTracker::Client> clients_;
    ShareStatus shareStatus_ = ShareStatus::waiting();
    std::optional<std::int32_t> seenAdvertiseFailure_;
    std::optional<std::string> pendingFile_;
    std::optional<Announced> announced_;
    // What was last published, to see a new name or address.
    std::optional<Announcement> published_;
    bool launched_ = false;
    bool stopping_ = false;
    std::function<void(std::string_view)> launchTrace_;

    SerialRuns serverStarts_;
    SerialRuns toolChecks_;
    SerialRuns sharePushes_;
    Observers<Change> observers_;
    ObservationToken settingsWatch_;
    ObservationToken libraryWatch_;
};

}  // namespace velmora
