/*
 * Builds the services and takes them from launch to shutdown, with its own state kept on the
 * strand main_. The shares go to the registry, the server's port goes to serverPort_, and announce
 * joins the two into what the network is told. When the library's shares change, its observer runs
 * refreshShares, so registry and announcement follow. A detached loop sweeps the transcoder until
 * shutdown sets stopping_.
 */
#include "app/companion.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cstdlib>

#include "base/computer_name.h"
#include "base/log.h"
#include "base/support_folders.h"
#include "media/ffmpeg_tools.h"
#include "server/companion_router.h"
#include "transcode/ffmpeg_registry.h"
#include "transcode/ffmpeg_session.h"
#include "transcode/video_encoding.h"
#include "tv/announcement.h"

namespace velmora {

// Members are made in the order the class declares them, and later ones are given earlier ones:
// settings_ gets defaults_, transcoder_ and library_ get probes_. Moving a field in the class can
// hand over an object that is not made yet.
Companion::Companion(asio::io_context& io)
    : main_(asio::make_strand(io)), defaults_(FileUserDefaults::standardFile()), settings_(defaults_),
      hardware_(sharedHardwareSupport()), clientTracker_(io.get_executor(), supportDirectory() / "apple-tvs.json"),
      thumbnailer_(io.get_executor(), hlsCacheDirectory().parent_path() / "Thumbnails"), server_(io.get_executor()),
      probes_(io.get_executor(), supportDirectory() / "probe-cache.json"), shareRegistry_(io.get_executor()),
      sentFiles_(io.get_executor(), supportDirectory() / "sent-files.json"),
      streams_(io.get_executor(), supportDirectory() / "dash-streams.json", DASHFetcher::shared()),
      transcoder_(io.get_executor(),
                  TranscodeManagerSetup{hlsCacheDirectory(),
                                        supportDirectory() / "sessions.json",
                                        std::make_shared<SoftwareEncoder>(),
                                        makeFFmpegTranscodeSession,
                                        hardware_,
                                        {}},
                  probes_),
      library_(main_, io.get_executor(), defaults_, probes_), advertiser_(main_), maintenanceTimer_(main_) {
    // An observer can't suspend, so it spawns the refresh. The token is declared after library_
    // and is therefore destroyed before it.
    libraryWatch_ = library_.observe([this](LibraryModel::Change change) {
        if (change == LibraryModel::Change::shares) asio::co_spawn(main_, refreshShares(), asio::detached);
    });
}

asio::awaitable<void> Companion::launch() {
    if (launched_) co_return;
    // Set before the first co_await, so a second launch arriving while this one is suspended
    // returns at once.
    launched_ = true;
    reapStaleFFmpeg();
    // The registry is filled before the port opens, so the first request finds the shares.
    // serverPort_ is still empty, so the announce inside returns early; startServer announces
    // later.
    co_await refreshShares();
    // The port opens first: finding ffmpeg runs it twice and a large probe
    // store takes seconds to read. Until the tools are found, questions that
    // need ffprobe get the "no ffmpeg" answer; those that need the store wait for it.
    co_await startServer();
    asio::co_spawn(main_, probes_.loadStore(), asio::detached);
    co_await checkTools();
    for (const auto& share : library_.shares()) library_.startScan(share);
    asio::co_spawn(main_, maintenanceLoop(), asio::detached);
}

asio::awaitable<void> Companion::shutdown() {
    // Cancelling the timer ends the loop's wait early; the loop then sees this flag and leaves
    // without another sweep.
    stopping_ = true;
    maintenanceTimer_.cancel();
    advertiser_.stop();
    announced_.reset();
    // The server first: a request arriving later would start a run again.
    co_await server_.stop();
    co_await transcoder_.stopAllTranscodes();
    // Whatever a session could not stop is still listed.
    reapStaleFFmpeg();
}

asio::awaitable<void> Companion::maintenanceLoop() {
    while (!stopping_) {
        maintenanceTimer_.expires_after(std::chrono::seconds(30));
        // as_tuple hands the error back as a value. Without it, the cancel in shutdown would throw
        // out of the loop here.
        co_await maintenanceTimer_.async_wait(asio::as_tuple(asio::use_awaitable));
        if (stopping_) break;
        co_await transcoder_.sweepTranscodes();
        cacheBytes_ = co_await transcoder_.cacheSize();
    }
}

asio::awaitable<void> Companion::updateTranscoderEnvironment() {
    // The settings are read at this moment, so a later change reaches the transcoder only when
    // this runs again.
    TranscodeEnvironment environment{tools_, settings_.transcodeSettings(),
                                     tools_ ? transcodeHardware(*tools_, hardware_) : hardware_};
    co_await transcoder_.setEnvironment(std::move(environment));
}

asio::awaitable<void> Companion::checkTools() {
    const auto tools = co_await locateTools(settings_.ffmpegFolder());
    if (!tools) {
        std::string searched;
        for (const auto& folder :
             toolsSearchFolders(settings_.ffmpegFolder(), bundledToolsFolder(), std::getenv("PATH")))
            searched += (searched.empty() ? "" : ", ") + folder.string();
        serverLog().error(
            "ffmpeg and ffprobe were not found (looked in %{public}s). Videos the Apple TV can't play as they are "
            "won't be prepared. Install them (for example \"sudo apt install ffmpeg\") and restart.",
            searched);
    }
    // Stored before the last call below, which reads tools_. An empty result is passed on too, so
    // the services learn that there are no tools.
    tools_ = tools;
    co_await probes_.setTools(tools);
    co_await streams_.setTools(tools);
    co_await updateTranscoderEnvironment();
}

asio::awaitable<void> Companion::startServer() {
    // The port is given as a function because it is not known until start has returned; asked
    // before that, it can answer 0.
    auto router =
        std::make_shared<CompanionRouter>(CompanionRouter::Services{shareRegistry_,
                                                                    probes_,
                                                                    transcoder_,
                                                                    sentFiles_,
                                                                    clientTracker_,
                                                                    [] { return recentComputerName().value_or("Mac"); },
                                                                    streams_,
                                                                    settings_.companionID(),
                                                                    [this] { return server_.port().value_or(0); },
                                                                    {}});
    // Clamped before narrowing: 70000 becomes 65535, where the bare cast would give 4464, and -1
    // becomes 0.
    auto preferred = static_cast<std::uint16_t>(std::clamp<std::int64_t>(settings_.port(), 0, 65535));
    try {
        serverPort_ = co_await server_.start(preferred, router);
        announce();
    } catch (const CompanionServer::Failure& failure) {
        // With no port, announce does nothing, but launch goes on to the tools and the scans.
        serverPort_.reset();
        serverLog().error("%{public}s", failure.what());
        advertiser_.stop();
        announced_.reset();
    }
}

asio::awaitable<void> Companion::refreshShares() {
    co_await shareRegistry_.update(library_.shares(), settings_.sharingEnabled());
    announce();
}

void Companion::announce() {
    if (!serverPort_) return;
    // Sharing needs the setting and at least one share. Adding the first share turns the flag to
    // true and publishes again; adding a second leaves flag and port as they were, so the next
    // test returns.
    const bool sharing = settings_.sharingEnabled() && !library_.shares().empty();
    // A new name, address or id alone does not re-publish.
    if (announced_ && announced_->sharing == sharing && announced_->port == *serverPort_) return;
    const Announcement announcement =
        makeAnnouncement(AnnouncementInputs{settings_.companionID(), computerName(), localHostName(),
                                            NetworkInfo::localInterfaces(), *serverPort_, sharing});
    advertiser_.publish(announcement.instanceName, *serverPort_, announcement.txt);
    announced_ = Announced{sharing, *serverPort_};
}

}  // namespace velmora
