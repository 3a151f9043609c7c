/*
 * Drives the program from one executor: it starts the services, keeps them in step with settings
 * and shares, and winds them down. Launching spawns a start-up coroutine and two loops; settings
 * and library observers feed later changes into the same server, tools and share operations. Those
 * three operations each go through a SerialRuns, so overlapping requests collapse into one further
 * run that reads the newest state. Results land in fields that observers are told about, mostly
 * through assign, which stays silent when nothing changed. The stopping flag is set first at
 * shutdown and tested again after suspensions, because a coroutine may resume after quitting
 * began.
 */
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
#include "model/send_routing.h"
#include "model/updates.h"
#include "server/client_tracker.h"
#include "server/companion_router.h"
#include "server/companion_server.h"
#include "server/sent_files.h"
#include "server/share_registry.h"
#include "streams/dash_sessions.h"
#include "transcode/ffmpeg_registry.h"
#include "transcode/thumbnailer.h"
#include "transcode/transcode_manager.h"
#include "transcode/video_encoding.h"
#include "tv/announcement.h"
#include "tv/dns_sd_advertiser.h"
#include "tv/dns_sd_browser.h"
#include "tv/tv_browser.h"
#include "tv/tv_links.h"

namespace velmora {
namespace {

// Both intervals are waited between rounds, so the time a round's own work takes comes on top of
// them.
constexpr auto maintenanceInterval = std::chrono::seconds(30);
constexpr auto shareStatusInterval = std::chrono::seconds(1);
constexpr double recentClientWindow = 120;

// The timer lives in the coroutine's frame, so it stays alive until the wait ends.
asio::awaitable<void> sleepOn(asio::any_io_executor io, std::chrono::milliseconds length) {
    asio::steady_timer timer(io, length);
    co_await timer.async_wait(asio::use_awaitable);
}

// An empty folder setting means no choice, so it becomes an empty optional instead of a path of
// zero length.
asio::awaitable<std::optional<FFmpegTools>> locateOn(std::string folder) {
    std::optional<std::string> chosen;
    if (!folder.empty()) chosen = std::move(folder);
    std::optional<FFmpegTools> tools = co_await locateTools(std::move(chosen));
    co_return tools;
}

// Lists the places searched, separated by commas, so the log shows where the tools would have been
// picked up.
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

// Paused sessions count as active, since they still hold work that an update would interrupt.
std::size_t activeTranscodeCount(const std::vector<TranscodeSnapshot>& sessions) {
    return static_cast<std::size_t>(std::count_if(sessions.begin(), sessions.end(), [](const auto& session) {
        return session.state == TranscodeSnapshot::State::encoding ||
               session.state == TranscodeSnapshot::State::paused;
    }));
}

bool isIdleForUpdate(const std::vector<TranscodeSnapshot>& sessions, SendController::Phase::Case phase,
                     std::optional<std::chrono::system_clock::time_point> lastServed,
                     std::chrono::system_clock::time_point now) {
    if (activeTranscodeCount(sessions) > 0) return false;
    // The sender is tested apart from the transcodes: a file being prepared or playing on a TV
    // blocks the update even when no transcode is active.
    if (phase == SendController::Phase::Case::preparing || phase == SendController::Phase::Case::playing)
        return false;
    // The comparison is strict: 900 seconds after the last answer is still busy, 901 is idle. When
    // nothing has been served at all, this condition holds at once.
    return !lastServed || now - *lastServed > AppModel::quietBeforeUpdate;
}

// Uses the loopback address, so the link only works on this computer. The playlist name derives
// from the title and is percent-encoded, because a title may hold spaces or slashes that would
// break the path.
std::optional<std::string> previewURLFor(std::optional<std::uint16_t> port, const TranscodeSnapshot& session) {
    if (!port) return std::nullopt;
    return "http://127.0.0.1:" + std::to_string(*port) + "/hls/" + session.id + "/" +
           encodedPathComponent(hlsPlaylistName(session.title));
}

// Each function that needs the io executor keeps its own copy of it, so the result does not depend
// on the caller's variable staying alive.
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

// Overlapping calls share runs. If A is running and B and C call, both set again_ and wait; the
// loop then makes one more run for the two of them, and both resume when it ends. The flags have
// no lock, so callers must all be on the same executor.
asio::awaitable<void> SerialRuns::run() {
    again_ = true;
    if (running_) {
        co_await done_.wait();
        co_return;
    }
    running_ = true;
    while (again_) {
        // Cleared before the operation starts, not after, so that a request arriving while it is
        // suspended sets the flag again and is not lost.
        again_ = false;
        try {
            co_await operation_();
        } catch (const std::exception& error) {
            // Logging the error here keeps the loop going: without the catch, a failed run would
            // leave running_ set and the waiting callers suspended.
            serverLog().error("%{public}s", error.what());
        }
    }
    // Reset before the waiters resume, so one that calls run again starts a fresh run instead of
    // waiting for a wake-up that has already happened.
    running_ = false;
    done_.resumeAll();
}

asio::awaitable<void> SerialRuns::idle() {
    // A waiter resumes after the whole loop, so runs queued meanwhile are waited for as well, not
    // just the current one.
    if (running_) co_await done_.wait();
}

// The callbacks capture this, which is why the class cannot be copied. Setting changes are ignored
// until launch, but a change of the shares is passed on even before it; announce then returns
// early because there is no port yet.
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

// Writes the field before telling observers, so one that reads it back sees the new value. An
// equal value produces no notification, which lets the loops call this every round without waking
// the screens.
template <typename T>
void AppModel::assign(T& field, T value, Change change) {
    if (field == value) return;
    field = std::move(value);
    observers_.notify(change);
}

void AppModel::launch() {
    assertOnMainExecutor();
    if (launched_) return;
    // Set before the steps below, so setting changes that come during them are acted on and not
    // dropped by settingChanged.
    launched_ = true;
    launchStep("reapStaleFFmpeg");
    // Runs before the server can start a transcode, so what it finds was left by an earlier run.
    reapStaleFFmpeg();
    launchStep("refreshShares");
    refreshShares();
    launchStep("startBrowsing");
    services_.tvs.startBrowsing();
    launchStep("activateUpdates");
    services_.updates.activateUpdates();
    // These three run on after launch returns and use this model's fields, so the model has to
    // outlive them.
    asio::co_spawn(main_, startUp(), asio::detached);
    asio::co_spawn(main_, shareStatusLoop(), asio::detached);
    asio::co_spawn(main_, maintenanceLoop(), asio::detached);
}

asio::awaitable<void> AppModel::startUp() {
    // The port opens first, so it answers at once: finding ffmpeg runs it twice
    // and a large probe store takes seconds to read. Questions that need the
    // tools wait for the search (the services were made to), those that need
    // the store wait for its read.
    launchStep("startServer");
    co_await startServer();
    asio::co_spawn(main_, services_.probes.loadStore(), asio::detached);
    launchStep("checkTools");
    co_await checkTools();
    // Quitting may have begun during the waits above, and no scan should start then. A search that
    // found no tools does not stop the scans.
    if (stopping_) co_return;
    for (const auto& share : services_.library.shares()) {
        launchStep("startScan");
        services_.library.startScan(share);
    }
}

asio::awaitable<void> AppModel::shutdown() {
    assertOnMainExecutor();
    // Comes before the first suspension: from here announce and settingChanged do nothing, the
    // loops leave at their next check, and a server start still under way closes its port again.
    stopping_ = true;
    advertiser_.stop();
    announced_.reset();
    published_.reset();
    // The server first: a request arriving later would start a run again. Half
    // a second for the answers under way: quitting should not keep the user waiting.
    co_await services_.server.stop(std::chrono::milliseconds(500));
    co_await services_.transcoder.stopAllTranscodes();
    // Whatever a session could not stop is still listed.
    reapStaleFFmpeg();
    // A downloaded update takes the program's place for the next start.
    services_.updates.installOnQuit();
}

asio::awaitable<void> AppModel::maintenanceLoop() {
    while (!stopping_) {
        // Sleeps first, so the first sweep comes one interval after launch instead of competing
        // with the start-up.
        co_await machine_.sleep(maintenanceInterval);
        if (stopping_) break;
        co_await services_.transcoder.sweepTranscodes();
        const std::int64_t measured = co_await services_.transcoder.cacheSize();
        assign(cacheBytes_, measured, Change::cacheBytes);
        services_.updates.checkIfDue();
        // With no update ready the round ends here, which saves asking the client tracker.
        if (!services_.updates.ready()) continue;
        const bool idle = co_await isIdleForUpdate();
        // The idle question suspends, so stopping_ is tested once more before installing. If the
        // program is busy, the next round asks again.
        if (idle && !stopping_) services_.updates.installUpdateNow();
    }
}

asio::awaitable<void> AppModel::shareStatusLoop() {
    while (!stopping_) {
        // Refreshes before the first sleep, so the screens have data right after launch.
        co_await refreshShareStatus();
        if (stopping_) break;
        // A new name or address, seen here, publishes again.
        announce();
        co_await machine_.sleep(shareStatusInterval);
    }
}

asio::awaitable<void> AppModel::refreshShareStatus() {
    assertOnMainExecutor();
    std::vector<TranscodeSnapshot> sessions = co_await services_.transcoder.transcodeSnapshots();
    // The result is awaited into a local and then moved in, so the visible list goes from old to
    // new in one step, with no suspension before observers hear of it.
    sessions_ = std::move(sessions);
    observers_.notify(Change::sessions);
    std::vector<ClientTracker::Client> clients = co_await services_.clientTracker.recentClients(recentClientWindow);
    clients_ = std::move(clients);
    observers_.notify(Change::clients);
    const std::map<std::string, ClientTracker::CheckIn> byID = co_await services_.clientTracker.checkIns();

    // The pointers refer to entries of byID, which must stay alive and unchanged until the names
    // have been read from them.
    std::vector<const ClientTracker::CheckIn*> checkIns;
    checkIns.reserve(byID.size());
    for (const auto& entry : byID) checkIns.push_back(&entry.second);
    // Newest check-in first; equal times keep the map's order by id, so the list does not flicker
    // between refreshes.
    std::stable_sort(checkIns.begin(), checkIns.end(),
                     [](const auto* a, const auto* b) { return a->lastSeen > b->lastSeen; });
    // Nothing suspends from here on, so the inputs all describe one moment on the main executor.
    const std::vector<AppleTV> tvs = services_.tvs.allTVs();
    ShareStatusInputs inputs;
    inputs.sharingEnabled = services_.settings.sharingEnabled();
    inputs.folderCount = services_.library.shares().size();
    inputs.checkIns.reserve(checkIns.size());
    for (const auto* checkIn : checkIns) inputs.checkIns.push_back(checkInDisplayName(*checkIn, tvs));
    inputs.advertiseFailure = advertiser_.failure();
    if (announced_) inputs.announcedSince = announced_->since;
    inputs.now = machine_.now();
    for (const auto& tv : tvs) {
        if (tv.velmoraSeen) inputs.velmoraTVs.push_back(tv.name);
    }
    // The address shown for adding this computer by hand follows the failure too
    // (see serverURL), also where the status reads the same.
    const bool failureChanged =
        std::exchange(seenAdvertiseFailure_, inputs.advertiseFailure) != inputs.advertiseFailure;
    ShareStatus status = shareStatusFor(inputs);
    // Covers the case in which assign would stay silent because the status is equal. When the
    // status differs, assign notifies, so observers hear of a change once either way.
    if (failureChanged && status == shareStatus_) observers_.notify(Change::shareStatus);
    assign(shareStatus_, std::move(status), Change::shareStatus);
}

asio::awaitable<void> AppModel::clearCache() {
    assertOnMainExecutor();
    co_await services_.transcoder.clearSegmentCache();
    // Measured again after clearing, so the figure shown is the real remainder and does not wait
    // for the next maintenance round.
    const std::int64_t measured = co_await services_.transcoder.cacheSize();
    assign(cacheBytes_, measured, Change::cacheBytes);
    co_await refreshShareStatus();
}

// The id is taken by value because the coroutine suspends, and a reference could outlive the
// caller's string.
asio::awaitable<void> AppModel::stopTranscode(std::string sessionID) {
    assertOnMainExecutor();
    co_await services_.transcoder.stopTranscode(std::move(sessionID));
    co_await refreshShareStatus();
}

asio::awaitable<bool> AppModel::isIdleForUpdate() {
    assertOnMainExecutor();
    const std::optional<Clock::time_point> served = co_await services_.clientTracker.lastServed();
    // The sessions are those of the latest refresh, while the phase and the time are read after
    // the wait. The namespace is spelled out because the member of the same name hides the free
    // function.
    co_return velmora::isIdleForUpdate(sessions_, services_.sender.phase().which, served, machine_.now());
}

std::size_t AppModel::activeTranscodeCount() const { return velmora::activeTranscodeCount(sessions_); }

std::optional<AppleTV> playTarget(const std::optional<AppleTV>& selected, const std::vector<AppleTV>& tvs) {
    if (selected) return selected;
    const auto running = std::find_if(tvs.begin(), tvs.end(), [](const AppleTV& tv) { return tv.velmoraSeen; });
    if (running != tvs.end()) return *running;
    if (!tvs.empty()) return tvs.front();
    return std::nullopt;
}

// A chosen TV that is not known at the moment does not count. With the choice missing and one
// other TV known, that one is returned; with two others known the result is none, and playTarget
// then picks among them.
std::optional<AppleTV> AppModel::selectedTV() const {
    const std::vector<AppleTV> tvs = services_.tvs.allTVs();
    if (const auto& chosen = services_.settings.selectedTVID()) {
        const auto found = std::find_if(tvs.begin(), tvs.end(), [&](const AppleTV& tv) { return tv.id() == *chosen; });
        if (found != tvs.end()) return *found;
    }
    if (tvs.size() == 1) return tvs.front();
    return std::nullopt;
}

void AppModel::play(const std::string& source) {
    assertOnMainExecutor();
    const auto parsed = SendSource::parse(source);
    if (!parsed) {
        remoteLog().error("Not a file or a link, not played: %{private}s", source);
        return;
    }
    play(*parsed);
}

void AppModel::play(const SendSource& source) {
    assertOnMainExecutor();
    const std::optional<AppleTV> target = playTarget(selectedTV(), services_.tvs.allTVs());
    if (!target) {
        // There is one waiting place: a later file or link replaces the earlier one. It is kept as
        // text, which selectTV parses again.
        assign(pendingFile_, std::optional<std::string>(source.text()), Change::pendingFile);
        return;
    }
    startSend(source, *target);
}

void AppModel::selectTV(const AppleTV& tv) {
    assertOnMainExecutor();
    services_.settings.setSelectedTVID(tv.id());
    if (!pendingFile_) return;
    const std::optional<SendSource> waiting = SendSource::parse(*pendingFile_);
    // Cleared before the send starts, so choosing another TV afterwards does not send the same
    // file twice.
    assign(pendingFile_, std::optional<std::string>(), Change::pendingFile);
    // Goes to the TV just passed in, without looking the choice up again among the known ones.
    if (waiting) startSend(*waiting, tv);
}

void AppModel::dismissPendingFile() {
    assertOnMainExecutor();
    assign(pendingFile_, std::optional<std::string>(), Change::pendingFile);
}

// Takes copies, since the spawned coroutine runs on after the caller's references may be gone.
void AppModel::startSend(SendSource source, AppleTV tv) {
    // The outcome shows in the sender's phase.
    asio::co_spawn(main_, sendWhenListening(std::move(source), std::move(tv)), asio::detached);
}

// A link opened as the program launches (the share hand-off, say) comes while
// the server still starts: it waits for the port instead of failing for want of one.
asio::awaitable<void> AppModel::sendWhenListening(SendSource source, AppleTV tv) {
    // Returns when the starts have ended, whether or not one succeeded; the send goes ahead in
    // both cases.
    co_await serverStarts_.idle();
    co_await services_.sender.send(std::move(source), std::move(tv));
}

asio::awaitable<void> AppModel::forgetTVPairing(AppleTV tv) {
    assertOnMainExecutor();
    co_await services_.links.forget(std::move(tv));
}

asio::awaitable<std::optional<std::filesystem::path>> AppModel::thumbnail(std::string source) {
    assertOnMainExecutor();
    // Copied before the first wait, because a new search may replace tools_ while this coroutine
    // is suspended.
    const std::optional<FFmpegTools> tools = tools_;
    const auto parsed = SendSource::parse(source);
    if (!tools || !parsed || !parsed->isFile()) co_return std::nullopt;
    const std::filesystem::path file = parsed->path();
    const std::optional<ProbeOutcome> outcome = co_await services_.probes.probeOutcome(file);
    // A failed probe only leaves the duration unknown; the thumbnailer is asked all the same.
    const std::optional<double> duration = outcome ? outcome->info.duration : std::nullopt;
    std::optional<std::filesystem::path> picture = co_await services_.thumbnailer.thumbnail(file, duration, *tools);
    co_return picture;
}

std::optional<std::string> AppModel::previewURL(const TranscodeSnapshot& session) const {
    return previewURLFor(serverPort_, session);
}

std::optional<std::string> AppModel::serverURL() const {
    if (!serverPort_) return std::nullopt;
    std::string host = "localhost";
    const auto hostName = machine_.localHostName();
    // Without avahi-daemon nothing answers for NAME.local; the address does.
    const bool nameAnswers = advertiser_.failure() != dnsSdServiceNotRunning;
    if (nameAnswers && hostName && !hostName->empty()) {
        host = *hostName + ".local";
    } else if (const auto interfaces = machine_.interfaces(); !interfaces.empty()) {
        host = interfaces.front().address;
    }
    return "http://" + host + ":" + std::to_string(*serverPort_);
}

std::optional<std::string> AppModel::ipURL() const {
    if (!serverPort_) return std::nullopt;
    const auto interfaces = machine_.interfaces();
    if (interfaces.empty()) return std::nullopt;
    return "http://" + interfaces.front().address + ":" + std::to_string(*serverPort_);
}

asio::awaitable<void> AppModel::startServer() {
    assertOnMainExecutor();
    // A port changed during a start leads to one more run, which reads the setting afresh.
    co_await serverStarts_.run();
}

asio::awaitable<void> AppModel::startServerOnce() {
    if (stopping_) co_return;
    auto& server = services_.server;
    // Clamped before the narrowing cast, which would otherwise wrap: 70000 becomes 65535, not
    // 4464, and a negative value becomes 0.
    const auto preferred = static_cast<std::uint16_t>(std::clamp<std::int64_t>(services_.settings.port(), 0, 65535));
    // A queued start for the port already listened on would only close it for a moment.
    if (preferred != 0 && serverPort_ == preferred && server.port() == preferred) co_return;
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
    std::optional<std::uint16_t> port;
    // The error text is carried out of the handler, so the quit check below covers success and
    // failure alike. Exceptions of other types pass on to SerialRuns::run, which logs them.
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
        // The port is stored before announce, which does nothing without one.
        assign(serverPort_, port, Change::serverPort);
        assign(serverError_, std::optional<std::string>(), Change::serverError);
        announce();
        co_return;
    }
    serverLog().error("%{public}s", *failure);
    assign(serverPort_, std::optional<std::uint16_t>(), Change::serverPort);
    assign(serverError_, failure, Change::serverError);
    // No TV should be sent to a port that does not answer. Forgetting the last announcement also
    // makes the next successful start publish, even on the same port.
    advertiser_.stop();
    announced_.reset();
    published_.reset();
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
    // Set after tools_, so an observer that sees the search as done already reads its result.
    assign(toolsChecked_, true, Change::toolsChecked);
    // Passed on also when nothing was found, so that requests waiting for the search learn its
    // outcome. The transcoder comes last and takes its tools from tools_.
    co_await services_.probes.setTools(found);
    co_await services_.streams.setTools(found);
    co_await updateTranscoderEnvironment();
}

asio::awaitable<void> AppModel::updateTranscoderEnvironment() {
    assertOnMainExecutor();
    const HardwareSupport& machine = services_.hardware;
    // Gathered without a suspension, so tools and settings belong together. Without tools, the
    // hardware is passed on as detected, not narrowed to what ffmpeg supports.
    TranscodeEnvironment environment{tools_, services_.settings.transcodeSettings(),
                                     tools_ ? transcodeHardware(*tools_, machine) : machine};
    co_await services_.transcoder.setEnvironment(std::move(environment));
}

void AppModel::refreshShares() {
    assertOnMainExecutor();
    // Going through sharePushes_ keeps pushes in order, so an older list cannot land after a newer
    // one. The announcement does not wait for the push.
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
    // An enabled switch with no folder is announced as not sharing.
    const bool sharing = services_.settings.sharingEnabled() && !services_.library.shares().empty();
    const Announcement announcement = currentAnnouncement(sharing, *serverPort_);
    if (announced_ && announced_->sharing == sharing && announced_->port == *serverPort_ && published_) {
        // A new name or address publishes again; a new id alone does not.
        Announcement sameID = announcement;
        // Only the copy gets the old id; the comparison then turns on the remaining fields. A
        // changed id goes out with the next publication that has another cause.
        sameID.txt["id"] = published_->txt["id"];
        if (sameID == *published_) return;
    }
    advertiser_.publish(announcement.instanceName, *serverPort_, announcement.txt);
    published_ = announcement;
    // A new port alone keeps the time the sharing flag was first announced.
    const auto since = announced_ && announced_->sharing == sharing ? announced_->since : machine_.now();
    announced_ = Announced{sharing, *serverPort_, since};
}

// Reads the names and interfaces anew at each call, which is how announce notices that they
// changed.
Announcement AppModel::currentAnnouncement(bool sharing, std::uint16_t port) const {
    return makeAnnouncement(AnnouncementInputs{services_.settings.companionID(), machine_.computerName(),
                                               machine_.localHostName(), machine_.interfaces(), port, sharing});
}

std::string AppModel::computerName() const { return machine_.computerName().value_or(fallbackComputerName); }

void AppModel::settingChanged(SettingsStore::Change change) {
    assertOnMainExecutor();
    // Before launch there is nothing to adjust, as the start-up reads the settings itself.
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
            // Ends in updateTranscoderEnvironment, so quality and decoding choices reach the
            // transcoder this way too.
            asio::co_spawn(main_, checkTools(), asio::detached);
            break;
        case SettingsStore::Change::maxCacheGB:
            // The cache limit does not depend on the tools, so the search is skipped.
            asio::co_spawn(main_, updateTranscoderEnvironment(), asio::detached);
            break;
        case SettingsStore::Change::showInDock:
        case SettingsStore::Change::selectedTVID:
            break;
    }
}

}  // namespace velmora
