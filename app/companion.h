#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <cstdint>
#include <optional>

#include "base/actor.h"
#include "base/user_defaults.h"
#include "media/probe_cache.h"
#include "model/library_model.h"
#include "model/settings_store.h"
#include "server/client_tracker.h"
#include "server/companion_server.h"
#include "server/sent_files.h"
#include "server/share_registry.h"
#include "streams/dash_sessions.h"
#include "streams/stream_service.h"
#include "transcode/hardware_support.h"
#include "transcode/thumbnailer.h"
#include "transcode/transcode_manager.h"
#include "tv/dns_sd_advertiser.h"

namespace velmora {

// Owns every service for the life of the process, in the order they are made.
// Its own state lives on `main`, the program's one "main thread" strand.
class Companion {
public:
    explicit Companion(asio::io_context& io);

    // Reaps leftover ffmpeg, hands the shares to the server's registry, then
    // starts the server, locates the tools and scans the shares. Runs once.
    asio::awaitable<void> launch();
    // Stops the server, giving open connections a second, then every
    // transcode, so that no ffmpeg outlives the program.
    asio::awaitable<void> shutdown();

    const asio::strand<asio::io_context::executor_type>& main() const { return main_; }

private:
    asio::awaitable<void> checkTools();
    // Hands the transcoder the tools, the transcode settings and what the hardware offers them.
    asio::awaitable<void> updateTranscoderEnvironment();
    // Every 30 seconds, sleeping first: idle runs stop and the cache is trimmed and measured.
    asio::awaitable<void> maintenanceLoop();
    asio::awaitable<void> startServer();
    asio::awaitable<void> refreshShares();
    // Publishes the server by Bonjour when its port or the sharing flag changed.
    void announce();

    struct Announced {
        bool sharing;
        std::uint16_t port;
    };

    asio::strand<asio::io_context::executor_type> main_;
    FileUserDefaults defaults_;
    SettingsStore settings_;
    HardwareSupport hardware_;
    ClientTracker clientTracker_;
    Thumbnailer thumbnailer_;
    CompanionServer server_;
    ProbeCache probes_;
    ShareRegistry shareRegistry_;
    SentFiles sentFiles_;
    DASHSessions streams_;
    TranscodeManager transcoder_;
    LibraryModel library_;
    DnsSdAdvertiser advertiser_;
    std::optional<Announced> announced_;
    std::optional<std::uint16_t> serverPort_;
    std::optional<FFmpegTools> tools_;
    std::int64_t cacheBytes_ = 0;
    asio::steady_timer maintenanceTimer_;
    ObservationToken libraryWatch_;
    bool launched_ = false;
    bool stopping_ = false;
};

}  // namespace velmora
