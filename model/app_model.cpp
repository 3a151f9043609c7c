#include "model/app_model.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "base/computer_name.h"
#include "base/log.h"
#include "media/probe_cache.h"
#include "model/main_executor.h"
#include "server/client_tracker.h"
#include "server/companion_router.h"
#include "server/companion_server.h"
#include "server/sent_files.h"
#include "server/share_registry.h"
#include "streams/dash_sessions.h"
#include "transcode/ffmpeg_registry.h"
#include "transcode/transcode_manager.h"
#include "transcode/video_encoding.h"
#include "tv/announcement.h"
#include "tv/dns_sd_advertiser.h"

namespace velmora {
namespace {

constexpr auto maintenanceInterval = std::chrono::seconds(30);

asio::awaitable<void> sleepOn(asio::any_io_executor io, std::chrono::milliseconds length) {
    asio::steady_timer timer(io, length);
    co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<std::optional<FFmpegTools>> locateOn(std::string folder) {
    std::optional<std::string> chosen;
    if (!folder.empty()) chosen = std::move(folder);
    std::optional<FFmpegTools> tools = co_await locateTools(std::move(chosen));
    co_return tools;
}

void logMissingTools(const std::string& folder) {
    std::string searched;
    for (const auto& place : toolsSearchFolders(folder, bundledToolsFolder(), std::getenv("PATH")))
        searched += (searched.empty() ? "" : ", ") + place.string();
    serverLog().error(
        "ffmpeg and ffprobe were not found (looked in %{public}s). Videos the Apple TV can't play as they are "
        "won't be prepared. Install them (for example \"sudo apt install ffmpeg\") or choose their folder in the "
        "settings.",
        searched);
}

}  // namespace

MachineFacts systemMachine(asio::any_io_executor io) {
    MachineFacts machine;
    machine.computerName = [] { return recentComputerName(); };
    machine.localHostName = [] { return localHostName(); };
    machine.interfaces = [] { return NetworkInfo::localInterfaces(); };
    machine.now = [] { return std::chrono::system_clock::now(); };
    // The timer and the tools' pipes live on the io pool; the awaiting coroutine resumes on its own executor.
    machine.sleep = [io](std::chrono::milliseconds length) {
        return asio::co_spawn(io, sleepOn(io, length), asio::use_awaitable);
    };
    machine.locateTools = [io](std::string folder) {
        return asio::co_spawn(io, locateOn(std::move(folder)), asio::use_awaitable);
    };
    return machine;
}

asio::awaitable<void> SerialRuns::run() {
    again_ = true;
    if (running_) {
        co_await done_.wait();
        co_return;
    }
    running_ = true;
    while (again_) {
        again_ = false;
        try {
            co_await operation_();
        } catch (const std::exception& error) {
            serverLog().error("%{public}s", error.what());
        }
    }
    running_ = false;
    done_.resumeAll();
}

AppModel::AppModel(asio::any_io_executor main, Services services, MachineFacts machine, ServiceAdvertiser& advertiser)
    : main_(std::move(main)), services_(std::move(services)), machine_(std::move(machine)), advertiser_(advertiser),
      serverStarts_([this] { return startServerOnce(); }), toolChecks_([this] { return checkToolsOnce(); }),
      sharePushes_([this] { return pushShares(); }) {
    settingsWatch_ = services_.settings.observe([this](SettingsStore::Change change) { settingChanged(change); });
    libraryWatch_ = services_.library.observe([this](LibraryModel::Change change) {
        if (change == LibraryModel::Change::shares) refreshShares();
    });
}

AppModel::~AppModel() = default;

template <typename T>
void AppModel::assign(T& field, T value, Change change) {
    if (field == value) return;
    field = std::move(value);
    observers_.notify(change);
}

void AppModel::launch() {
    assertOnMainExecutor();
    if (launched_) return;
    launched_ = true;
    reapStaleFFmpeg();
    refreshShares();
    asio::co_spawn(main_, startUp(), asio::detached);
    asio::co_spawn(main_, maintenanceLoop(), asio::detached);
}

asio::awaitable<void> AppModel::startUp() {
    // The port opens first, so it answers at once: finding ffmpeg runs it twice
    // and a large probe store takes seconds to read. Questions that need the
    // tools wait for the search (the services were made to), those that need
    // the store wait for its read.
    co_await startServer();
    asio::co_spawn(main_, services_.probes.loadStore(), asio::detached);
    co_await checkTools();
    if (stopping_) co_return;
    for (const auto& share : services_.library.shares()) services_.library.startScan(share);
}

asio::awaitable<void> AppModel::shutdown() {
    assertOnMainExecutor();
    stopping_ = true;
    advertiser_.stop();
    announced_.reset();
    // The server first: a request arriving later would start a run again. Half
    // a second for the answers under way: quitting should not keep the user waiting.
    co_await services_.server.stop(std::chrono::milliseconds(500));
    co_await services_.transcoder.stopAllTranscodes();
    // Whatever a session could not stop is still listed.
    reapStaleFFmpeg();
}

asio::awaitable<void> AppModel::maintenanceLoop() {
    while (!stopping_) {
        co_await machine_.sleep(maintenanceInterval);
        if (stopping_) break;
        co_await services_.transcoder.sweepTranscodes();
        const std::int64_t measured = co_await services_.transcoder.cacheSize();
        assign(cacheBytes_, measured, Change::cacheBytes);
    }
}

asio::awaitable<void> AppModel::startServer() {
    assertOnMainExecutor();
    co_await serverStarts_.run();
}

asio::awaitable<void> AppModel::startServerOnce() {
    if (stopping_) co_return;
    auto& server = services_.server;
    auto router = std::make_shared<CompanionRouter>(CompanionRouter::Services{
        .shares = services_.shareRegistry,
        .probes = services_.probes,
        .transcoder = services_.transcoder,
        .sent = services_.sentFiles,
        .clients = services_.clientTracker,
        .serverName = [name = machine_.computerName] { return name().value_or(fallbackComputerName); },
        .streams = services_.streams,
        .companionID = services_.settings.companionID(),
        .port = [&server] { return server.port().value_or(0); },
        .localAddressToward = {},
        .listingWorkers = services_.listingWorkers,
    });
    const auto preferred = static_cast<std::uint16_t>(std::clamp<std::int64_t>(services_.settings.port(), 0, 65535));
    std::optional<std::uint16_t> port;
    std::optional<std::string> failure;
    try {
        port = co_await server.start(preferred, router);
    } catch (const CompanionServer::Failure& error) {
        failure = error.what();
    }
    if (stopping_) {
        // Quit came while it started.
        co_await server.stop();
        co_return;
    }
    if (port) {
        assign(serverPort_, port, Change::serverPort);
        assign(serverError_, std::optional<std::string>(), Change::serverError);
        announce();
        co_return;
    }
    serverLog().error("%{public}s", *failure);
    assign(serverPort_, std::optional<std::uint16_t>(), Change::serverPort);
    assign(serverError_, failure, Change::serverError);
    advertiser_.stop();
    announced_.reset();
}

asio::awaitable<void> AppModel::checkTools() {
    assertOnMainExecutor();
    co_await toolChecks_.run();
}

asio::awaitable<void> AppModel::checkToolsOnce() {
    const std::string folder = services_.settings.ffmpegFolder();
    std::optional<FFmpegTools> found = co_await machine_.locateTools(folder);
    if (!found) logMissingTools(folder);
    // A failed search drops the tools found before.
    assign(tools_, found, Change::tools);
    assign(toolsChecked_, true, Change::toolsChecked);
    co_await services_.probes.setTools(found);
    co_await services_.streams.setTools(found);
    co_await updateTranscoderEnvironment();
}

asio::awaitable<void> AppModel::updateTranscoderEnvironment() {
    assertOnMainExecutor();
    const HardwareSupport& machine = services_.hardware;
    TranscodeEnvironment environment{tools_, services_.settings.transcodeSettings(),
                                     tools_ ? transcodeHardware(*tools_, machine) : machine};
    co_await services_.transcoder.setEnvironment(std::move(environment));
}

void AppModel::refreshShares() {
    assertOnMainExecutor();
    asio::co_spawn(main_, sharePushes_.run(), asio::detached);
    announce();
}

asio::awaitable<void> AppModel::pushShares() {
    // Read when the push runs: the last push carries the newest list.
    co_await services_.shareRegistry.update(services_.library.shares(), services_.settings.sharingEnabled());
}

void AppModel::announce() {
    assertOnMainExecutor();
    if (!serverPort_ || stopping_) return;
    const bool sharing = services_.settings.sharingEnabled() && !services_.library.shares().empty();
    // A new name, address or id alone does not publish again.
    if (announced_ && announced_->sharing == sharing && announced_->port == *serverPort_) return;
    const Announcement announcement =
        makeAnnouncement(AnnouncementInputs{services_.settings.companionID(), machine_.computerName(),
                                            machine_.localHostName(), machine_.interfaces(), *serverPort_, sharing});
    advertiser_.publish(announcement.instanceName, *serverPort_, announcement.txt);
    // A new port alone keeps the time the sharing flag was first announced.
    const auto since = announced_ && announced_->sharing == sharing ? announced_->since : machine_.now();
    announced_ = Announced{sharing, *serverPort_, since};
}

std::string AppModel::computerName() const { return machine_.computerName().value_or(fallbackComputerName); }

void AppModel::settingChanged(SettingsStore::Change change) {
    assertOnMainExecutor();
    if (!launched_ || stopping_) return;
    switch (change) {
        case SettingsStore::Change::port:
            asio::co_spawn(main_, startServer(), asio::detached);
            break;
        case SettingsStore::Change::sharingEnabled:
            refreshShares();
            break;
        case SettingsStore::Change::quality:
        case SettingsStore::Change::allowSoftwareDecode:
        case SettingsStore::Change::ffmpegFolder:
            asio::co_spawn(main_, checkTools(), asio::detached);
            break;
        case SettingsStore::Change::maxCacheGB:
            asio::co_spawn(main_, updateTranscoderEnvironment(), asio::detached);
            break;
        case SettingsStore::Change::showInDock:
        case SettingsStore::Change::selectedTVID:
            break;
    }
}

}  // namespace velmora
