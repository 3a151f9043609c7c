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
// Failures do not throw: a server that cannot listen leaves serverPort none and
// serverError its sentence ("Ports 8790–8799 are all in use."); no ffmpeg leaves
// tools none and is logged.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/async_limiter.h"
#include "base/network_info.h"
#include "base/observation.h"
#include "media/ffmpeg_tools.h"
#include "model/library_model.h"
#include "model/settings_store.h"
#include "transcode/hardware_support.h"

namespace velmora {

class ClientTracker;
class CompanionServer;
class DASHSessions;
class ProbeCache;
class SentFiles;
class ServiceAdvertiser;
class ShareRegistry;
class Thumbnailer;
class TranscodeManager;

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

// Runs an operation so that runs never overlap: an ask while it runs makes one
// more run after it, and every asker resumes once a run that began after its ask ended.
class SerialRuns {
public:
    explicit SerialRuns(std::function<asio::awaitable<void>()> operation) : operation_(std::move(operation)) {}
    asio::awaitable<void> run();
    bool running() const { return running_; }

private:
    std::function<asio::awaitable<void>()> operation_;
    bool running_ = false;
    bool again_ = false;
    WaitingQueue done_;
};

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
    };

    enum class Change { serverPort, serverError, tools, toolsChecked, cacheBytes };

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

    // This computer's name as the user sees it.
    std::string computerName() const;

    const std::optional<std::uint16_t>& serverPort() const { return serverPort_; }
    const std::optional<std::string>& serverError() const { return serverError_; }
    const std::optional<FFmpegTools>& tools() const { return tools_; }
    bool toolsChecked() const { return toolsChecked_; }
    std::int64_t cacheBytes() const { return cacheBytes_; }

    ObservationToken observe(std::function<void(Change)> callback) { return observers_.observe(std::move(callback)); }

private:
    struct Announced {
        bool sharing;
        std::uint16_t port;
        std::chrono::system_clock::time_point since;
    };

    asio::awaitable<void> startUp();
    asio::awaitable<void> maintenanceLoop();
    asio::awaitable<void> startServerOnce();
    asio::awaitable<void> checkToolsOnce();
    asio::awaitable<void> pushShares();
    void settingChanged(SettingsStore::Change change);

    template <typename T>
    void assign(T& field, T value, Change change);

    asio::any_io_executor main_;
    Services services_;
    MachineFacts machine_;
    ServiceAdvertiser& advertiser_;

    std::optional<std::uint16_t> serverPort_;
    std::optional<std::string> serverError_;
    std::optional<FFmpegTools> tools_;
    bool toolsChecked_ = false;
    std::int64_t cacheBytes_ = 0;
    std::optional<Announced> announced_;
    bool launched_ = false;
    bool stopping_ = false;

    SerialRuns serverStarts_;
    SerialRuns toolChecks_;
    SerialRuns sharePushes_;
    Observers<Change> observers_;
    ObservationToken settingsWatch_;
    ObservationToken libraryWatch_;
};

}  // namespace velmora
