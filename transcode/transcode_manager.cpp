/*
 * Hands out transcode sessions by source or by id, keeps a registry from id to source so that a
 * session can be made again, and trims the segment cache to its size limit. Session, registry and
 * environment state is used on the actor's strand without locks, but a co_await there lets other
 * calls in, so what was looked up before may be outdated after it. When the setup asks for it,
 * requests that must make a session wait for the first setEnvironment. A session's id is also its
 * folder name under the cache root, which is how sweeping matches folders to live sessions.
 * Nothing here schedules the sweep; the owner has to call it.
 */
#include "transcode/transcode_manager.h"

#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>

#include "base/atomic_file.h"
#include "base/log.h"
#include "base/stored_file.h"
#include "base/support_folders.h"
#include "media/link_title.h"
#include "media/media_info.h"
#include "transcode/session_id.h"
#include "transcode/transcode_plan.h"

namespace velmora {

namespace {

namespace fs = std::filesystem;
using TimePoint = std::chrono::system_clock::time_point;

// Returns an empty registry without a file. A top level that isn't an object is reported by
// throwing inside the reader callback, before anything has been added to the map.
std::map<std::string, std::string> loadRegistry(const std::optional<fs::path>& file) {
    if (!file) return {};
    removeLeftoverTemporaries(*file);
    std::map<std::string, std::string> known;
    readStoredFile(
        *file,
        [&](const std::string& text) {
            nlohmann::json json = parseStoredJSON(text);
            if (!json.is_object()) throw std::runtime_error("its top is not a JSON object");
            std::vector<std::string> skipped;
            for (const auto& [id, value] : json.items()) {
                if (value.is_string())
                    known[id] = value.get<std::string>();
                else
                    skipped.push_back(id);
            }
            // One bad entry never costs the good ones; the file is kept whole for whoever looks.
            if (!skipped.empty())
                keepCopyOfStoredFile(*file, text, "the value of session " + skipped.front() + " is not a text",
                                     transcodeLog());
        },
        transcodeLog());
    return known;
}

bool pathExists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// The names in `folder`, hidden ones included; an unreadable folder has none.
std::vector<std::string> listNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator walk(folder, error);
    // The error_code forms keep the walk from throwing: a failure midway ends the loop, and the
    // names read so far are returned.
    for (auto end = fs::directory_iterator(); !error && walk != end; walk.increment(error))
        names.push_back(walk->path().filename().string());
    return names;
}

// The item itself: a link is never followed out of the cache.
std::optional<TimePoint> itemModified(const fs::path& item) {
    struct stat status {};
    if (::lstat(item.c_str(), &status) != 0) return std::nullopt;
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(status.st_mtim.tv_sec) +
                                                                     std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
}

// Allocated bytes of a folder's regular files or of a regular file; a link counts nothing.
std::int64_t itemSize(const fs::path& item) {
    struct stat status {};
    if (::lstat(item.c_str(), &status) != 0) return 0;
    if (S_ISDIR(status.st_mode)) return directorySize(item);
    // st_blocks counts 512-byte units whatever the file system's block size, so 8 blocks are 4096
    // bytes. This is the space removal gives back, which for a sparse file is less than its
    // length.
    if (S_ISREG(status.st_mode)) return static_cast<std::int64_t>(status.st_blocks) * 512;
    return 0;
}

// remove_all removes a link itself and never descends through one.
void removeItem(const fs::path& item) {
    std::error_code ignored;
    fs::remove_all(item, ignored);
}

// Takes the path by value, so the coroutine owns its copy while it runs on another executor.
asio::awaitable<std::int64_t> measure(fs::path root) { co_return directorySize(root); }

// "/videos/Trip.mkv" gives "Trip". A source that is neither an absolute path nor a valid URL
// serves as its own title.
std::string sourceTitle(const std::string& source) {
    if (source.starts_with('/')) return fs::path(source).stem().string();
    auto url = boost::urls::parse_uri(source);
    return url ? streamTitle(*url) : source;
}

}  // namespace

// Members are initialized in the order the class declares them, not in the order written here:
// environment_ and known_ read `setup`, so both must be declared before setup_, which moves from
// it.
TranscodeManager::TranscodeManager(asio::any_io_executor executor, TranscodeManagerSetup setup, ProbeCache& probes)
    : Actor(std::move(executor)), environment_{std::nullopt, TranscodeSettings{}, setup.hardware},
      known_(loadRegistry(setup.registryFile)), setup_(std::move(setup)), probes_(probes) {
    if (!setup_.encoder) setup_.encoder = std::make_shared<SoftwareEncoder>();
}

asio::awaitable<std::shared_ptr<TranscodeSession>> TranscodeManager::transcodeSessionForID(std::string id) {
    return onActor(forIDOnActor(std::move(id)));
}

// Awaits the managed session and converts the pointer to its base type; an awaitable of one
// pointer type can't be returned as an awaitable of the other.
asio::awaitable<std::shared_ptr<TranscodeSession>> TranscodeManager::transcodeSessionForSource(
    std::string source, std::shared_ptr<const MediaInfo> info, std::optional<std::string> title) {
    std::shared_ptr<TranscodeSession> session =
        co_await managedSessionForSource(std::move(source), std::move(info), std::move(title));
    co_return session;
}

asio::awaitable<std::shared_ptr<ManagedTranscodeSession>> TranscodeManager::managedSessionForSource(
    std::string source, std::shared_ptr<const MediaInfo> info, std::optional<std::string> title) {
    return onActor(forSourceOnActor(std::move(source), std::move(info), std::move(title)));
}

asio::awaitable<TranscodeEnvironment> TranscodeManager::environment() { return onActor(environmentOnActor()); }

asio::awaitable<void> TranscodeManager::setEnvironment(TranscodeEnvironment environment) {
    return onActor(setEnvironmentOnActor(std::move(environment)));
}

asio::awaitable<std::vector<TranscodeSnapshot>> TranscodeManager::transcodeSnapshots() {
    return onActor(snapshotsOnActor());
}

asio::awaitable<void> TranscodeManager::stopTranscode(std::string id) { return onActor(stopOnActor(std::move(id))); }

asio::awaitable<void> TranscodeManager::stopAllTranscodes() { return onActor(stopOnActor(std::nullopt)); }

asio::awaitable<void> TranscodeManager::clearSegmentCache() { return onActor(clearOnActor()); }

asio::awaitable<void> TranscodeManager::sweepTranscodes() { return onActor(sweepOnActor()); }

asio::awaitable<void> TranscodeManager::saveTranscodeRegistry() { return onActor(saveOnActor()); }

// Goes without the strand: the measuring reads setup_, which is filled in by the constructor, and
// none of the maps.
asio::awaitable<std::int64_t> TranscodeManager::cacheSize() { return measureCache(); }

asio::awaitable<std::map<std::string, std::string>> TranscodeManager::registry() { return onActor(registryOnActor()); }

// A plain function on purpose: with no suspension between the lookup and the insertion, two
// requests for the same id can't both make a session. Must be called on the strand, after
// environmentSet(). Throws TranscodeRefusal without ffmpeg tools. `source` must not refer into
// known_, as saveRegistry may erase entries there.
TranscodeManager::SessionPointer TranscodeManager::sessionForSourceNow(const std::string& source,
                                                                      const MediaInfo& info,
                                                                      const std::optional<std::string>& title) {
    if (!environment_.tools) throw TranscodeRefusal(std::string(noFFmpegTranscodeMessage));
    const TranscodePlan plan =
        makeTranscodePlan(title ? *title : sourceTitle(source), info, environment_.settings.quality,
                          environment_.settings.allowSoftwareDecode, environment_.hardware);
    // The plan depends on the quality, software-decoding and hardware settings, so a changed
    // setting can give the same source a new id. The session under the old id stays as it was.
    const std::string id = transcodeSessionID(source, plan, setup_.encoder->name());
    if (auto found = sessions_.find(id); found != sessions_.end()) return found->second;

    const fs::path directory = setup_.root / id;
    std::error_code ignored;
    fs::create_directories(directory, ignored);
    // The session gets the inner executor rather than the manager's strand, and a copy of the
    // tools and settings of this moment; a later setEnvironment doesn't alter these copies.
    auto session = setup_.makeSession(strand().get_inner_executor(),
                                      TranscodeSessionSetup{id, source, plan, directory, *environment_.tools,
                                                            setup_.encoder, environment_.settings.allowSoftwareDecode});
    sessions_[id] = session;
    // Sources are file paths or URL texts already: the registry keeps them as they are.
    auto known = known_.find(id);
    // The file is written just when the entry is new or changed, not on each request.
    if (known == known_.end() || known->second != source) {
        known_[id] = source;
        saveRegistry();
    }
    return session;
}

asio::awaitable<TranscodeManager::SessionPointer> TranscodeManager::forSourceOnActor(
    std::string source, std::shared_ptr<const MediaInfo> info, std::optional<std::string> title) {
    co_await environmentSet();
    // Missing media info is planned as an empty MediaInfo, not refused.
    co_return sessionForSourceNow(source, info ? *info : MediaInfo{}, title);
}

// The condition is tested again after a wake-up, so setEnvironmentOnActor has to set the flag
// before it resumes the waiters.
asio::awaitable<void> TranscodeManager::environmentSet() {
    while (!environmentSet_ && setup_.waitsForEnvironment) co_await environmentWaiters_.wait();
}

// Answers with a live session if there is one, even before the environment is set. Otherwise it
// looks up the source, probes it and makes the session again. An unknown id, a missing file, an
// unreadable URL, a probe without outcome or a refused plan gives null.
asio::awaitable<std::shared_ptr<TranscodeSession>> TranscodeManager::forIDOnActor(std::string id) {
    if (auto found = sessions_.find(id); found != sessions_.end()) co_return found->second;
    co_await environmentSet();
    // Looked up a second time because another request may have made the session during the wait.
    if (auto found = sessions_.find(id); found != sessions_.end()) co_return found->second;
    auto known = known_.find(id);
    if (known == known_.end()) co_return nullptr;
    // Copied, not referenced: while the probe runs, another call may save the registry and erase
    // this entry.
    const std::string source = known->second;

    std::optional<ProbeOutcome> outcome;
    if (source.starts_with('/')) {
        if (!pathExists(source)) co_return nullptr;
        outcome = co_await probes_.probeOutcome(fs::path(source));
    } else {
        auto url = boost::urls::parse_absolute_uri(source);
        if (!url) co_return nullptr;
        outcome = co_await probes_.probeOutcome(boost::urls::url(*url));
    }
    if (!outcome) co_return nullptr;

    // The probe was a suspension point: the session may have been made meanwhile.
    if (auto found = sessions_.find(id); found != sessions_.end()) co_return found->second;
    std::shared_ptr<TranscodeSession> session;
    try {
        session = sessionForSourceNow(source, outcome->info, std::nullopt);
    } catch (const std::exception& error) {
        transcodeLog().log("Session %{public}s can't be made again: %{public}s", id, std::string(error.what()));
        co_return nullptr;
    }
    // Another id means the file or the settings changed; the new session stays under its own id.
    if (session->id() != id) co_return nullptr;
    co_return session;
}

asio::awaitable<TranscodeEnvironment> TranscodeManager::environmentOnActor() { co_return environment_; }

asio::awaitable<void> TranscodeManager::setEnvironmentOnActor(TranscodeEnvironment environment) {
    environment_ = std::move(environment);
    // The first environment alone releases the waiters; later ones just replace the values that
    // new sessions are planned with.
    if (!environmentSet_) {
        environmentSet_ = true;
        environmentWaiters_.resumeAll();
    }
    co_return;
}

asio::awaitable<std::vector<TranscodeSnapshot>> TranscodeManager::snapshotsOnActor() {
    // The pointers are copied first, because sessions_ may change while a snapshot is awaited,
    // which could invalidate an iterator into it. They also keep the sessions alive until the end.
    std::vector<SessionPointer> live;
    for (const auto& entry : sessions_) live.push_back(entry.second);
    std::vector<TranscodeSnapshot> snapshots;
    for (const auto& session : live) {
        TranscodeSnapshot snapshot = co_await session->sessionSnapshot();
        snapshots.push_back(std::move(snapshot));
    }
    // Most recently used first; sessions with equal times stay in id order, as the map listed
    // them.
    std::stable_sort(snapshots.begin(), snapshots.end(), [](const TranscodeSnapshot& a, const TranscodeSnapshot& b) {
        return a.lastAccess > b.lastAccess;
    });
    co_return snapshots;
}

// Takes the pointer by value so the session outlives both suspensions. Callers waiting on the
// session get a failure instead of waiting for output of a run that has ended.
asio::awaitable<void> TranscodeManager::stopSession(SessionPointer session) {
    co_await session->stopRun();
    co_await session->failWaiters(TranscodeSession::Failure::ffmpeg("stopped"));
}

// No id means all sessions; an unknown id chooses none and isn't an error. The session stays in
// sessions_ and its folder stays on disk.
asio::awaitable<void> TranscodeManager::stopOnActor(std::optional<std::string> id) {
    std::vector<SessionPointer> chosen;
    for (const auto& [name, session] : sessions_)
        if (!id || *id == name) chosen.push_back(session);
    for (const auto& session : chosen) co_await stopSession(session);
}

asio::awaitable<void> TranscodeManager::clearOnActor() {
    co_await stopOnActor(std::nullopt);
    // The registry stays: old addresses can still be made again.
    sessions_.clear();
    // Goes by the names on disk, so folders without a live session, such as those of an earlier
    // process, are removed too.
    for (const auto& name : listNames(setup_.root)) removeItem(setup_.root / name);
}

// Works in two steps: idle sessions first stop and trim themselves, then, if the cache is still
// over its limit, whole items are removed, least recently used first. The size is measured after
// the trimming so that freed space counts.
asio::awaitable<void> TranscodeManager::sweepOnActor() {
    std::vector<SessionPointer> live;
    for (const auto& entry : sessions_) live.push_back(entry.second);
    for (const auto& session : live) co_await session->idleStopAndTrim(transcodeIdleSeconds);

    std::int64_t total = co_await measureCache();
    if (total <= environment_.settings.maxCacheBytes) co_return;

    struct Item {
        std::string name;
        TimePoint lastUse;
    };
    std::vector<Item> items;
    for (const auto& name : listNames(setup_.root)) {
        // A live session reports its own last access, while other items go by modification time.
        // An item with neither keeps the minimum and sorts to the front.
        TimePoint lastUse = TimePoint::min();
        if (auto found = sessions_.find(name); found != sessions_.end()) {
            auto session = found->second;
            lastUse = co_await session->lastAccess();
        } else if (auto modified = itemModified(setup_.root / name)) {
            lastUse = *modified;
        }
        items.push_back({name, lastUse});
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.lastUse < b.lastUse; });

    // Other operations run while a session is awaited: sessions are looked up
    // again at every step and the limit is read again.
    for (const auto& item : items) {
        // With a limit of 10 GB, a total of 12 and items of 1.5, 1 and 3 GB from the oldest on,
        // the first two go, 9.5 is left and the third stays.
        if (total <= environment_.settings.maxCacheBytes) break;
        if (auto found = sessions_.find(item.name); found != sessions_.end()) {
            auto session = found->second;
            const TimePoint lastAccess = co_await session->lastAccess();
            // A session used within this span is kept even if the cache stays over its limit. The
            // time is read afresh because the one used for sorting may be old by now.
            if (now() - lastAccess < transcodeInUseSpan) continue;
            co_await stopSession(session);
        }
        sessions_.erase(item.name);
        const fs::path path = setup_.root / item.name;
        // Measured before the removal, since afterwards the item would count as 0 and the total
        // would never fall.
        total -= itemSize(path);
        removeItem(path);
    }
}

asio::awaitable<void> TranscodeManager::saveOnActor() {
    saveRegistry();
    co_return;
}

asio::awaitable<std::int64_t> TranscodeManager::measureCache() const {
    // The walk of the whole cache runs off the strand: requests for sessions don't wait behind it.
    const asio::any_io_executor walker = setup_.walkExecutor ? setup_.walkExecutor : strand().get_inner_executor();
    // The awaiting coroutine resumes on its own executor, so sweepOnActor is back on the strand
    // when it touches sessions_ again.
    const std::int64_t size = co_await asio::co_spawn(walker, measure(setup_.root), asio::use_awaitable);
    co_return size;
}

asio::awaitable<std::map<std::string, std::string>> TranscodeManager::registryOnActor() { co_return known_; }

// Drops entries whose file is gone, then writes the whole map; URL sources stay, as they can't be
// checked here. Erasing invalidates iterators and references to those entries, so callers must not
// hold any across this call. Without a registry file nothing is pruned or written.
void TranscodeManager::saveRegistry() {
    if (!setup_.registryFile) return;
    std::erase_if(known_, [](const auto& entry) { return entry.second.starts_with('/') && !pathExists(entry.second); });
    // A failed write is logged and not passed on: the registry in memory stays valid, and a
    // session request doesn't fail because of it.
    try {
        writeFileAtomically(*setup_.registryFile, nlohmann::json(known_).dump());
    } catch (const std::exception& error) {
        transcodeLog().error("Can't write %{public}s: %{public}s", setup_.registryFile->string(),
                             std::string(error.what()));
    }
}

// The setup may supply its own clock; it should agree with the one behind the sessions'
// lastAccess, as the sweep subtracts the two.
std::chrono::system_clock::time_point TranscodeManager::now() const {
    return setup_.now ? setup_.now() : std::chrono::system_clock::now();
}

}  // namespace velmora
