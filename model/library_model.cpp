/*
 * Keeps the list of shared folders and, for each folder scanned, a record of the videos in it and
 * what probing them gave. The shares come out of the user defaults when the model is built, and a
 * change to the list is written back before observers hear of it. A scan is a coroutine on the
 * model's executor: it hands the blocking folder walk to a second executor, then probes the videos
 * found in small batches, adding to its record and telling observers after each. Scans reach the
 * shared state through a weak pointer and carry a cancellation flag, so they can be replaced, or
 * outlived by nothing but their own frame, when a share or the whole model goes away. After every
 * suspension both must be looked at again before the state is touched.
 */
#include "model/library_model.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>

#include "base/file_names.h"
#include "base/log.h"
#include "base/stored_file.h"
#include "base/unicode_text.h"
#include "base/unique_fd.h"
#include "base/user_defaults.h"
#include "media/probe_cache.h"
#include "media/video_file_extensions.h"
#include "server/share_links.h"

namespace velmora {
namespace {

constexpr const char* sharesKey = "shares";
// A scan reports progress and looks at its cancellation flag once per batch, so a larger batch
// means fewer updates and a slower stop.
constexpr std::size_t probeBatchSize = 8;

// A stored share that could not be reached as it is: one with a relative
// path is left out (it would depend on the folder the program started in);
// one whose name an earlier share, a route of the server or no request path
// can have is reached under a free name. Each gets a log line.
std::optional<Share> usableShare(Share share, std::size_t index, const std::vector<Share>& earlier) {
    const std::string key = "shares[" + std::to_string(index) + "]";
    if (!std::filesystem::path(share.path).is_absolute()) {
        logUnusedSetting(key + ".path", share.path, "not an absolute path", "nothing (the folder is not shared)");
        return std::nullopt;
    }
    std::set<std::string> taken;
    // The names already in use, which uniqueShareName has to keep clear of.
    for (const auto& other : earlier) taken.insert(other.name);
    // Compared by canonicallyEqual rather than byte for byte, so two spellings of one name count
    // as a clash.
    const auto sameName = std::find_if(earlier.begin(), earlier.end(),
                                       [&](const Share& other) { return canonicallyEqual(other.name, share.name); });
    std::string why;
    std::string name;
    if (sameName != earlier.end()) {
        why = "also the name of an earlier shared folder";
        // A clashing name is still a good base for a free one; a name no request can reach is not,
        // so that branch starts from the folder's path instead.
        name = uniqueShareName(share.name, taken);
    } else if (!isVisiblePathComponent(share.name) || isReservedShareName(share.name)) {
        why = "not a name a request can reach";
        name = uniqueShareName(share.path, taken);
    } else {
        return share;
    }
    // The name is dumped as JSON so that the log shows it quoted and escaped, as it would stand in
    // the setting.
    logUnusedSetting(key + ".name", share.name, why, nlohmann::json(name).dump());
    share.name = std::move(name);
    return share;
}

// A share without "id" (one written by hand) gets one now, written back so it
// stays; a share that does not read is skipped, logged and left in the setting.
std::vector<Share> loadShares(UserDefaults& defaults) {
    const auto bytes = defaults.data(sharesKey);
    if (!bytes) return {};
    // The last argument turns exceptions off: text that is not JSON gives a discarded value, which
    // the array test below rejects together with valid JSON of another type.
    nlohmann::json list = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!list.is_array()) {
        serverLog().error("Ignoring the setting \"shares\": it is not a list of folders.");
        return {};
    }
    std::vector<Share> shares;
    bool madeIDs = false;
    for (std::size_t index = 0; index < list.size(); ++index) {
        nlohmann::json& entry = list[index];
        try {
            if (entry.is_object() && !entry.contains("id")) {
                // The id goes through Share's own JSON conversion, so it has the form that reading
                // the entry back expects.
                entry["id"] = nlohmann::json(Share{makeShareID(), {}, {}}).at("id");
                madeIDs = true;
            }
            // Only shares already accepted are passed as the earlier ones, so a skipped entry does
            // not reserve its name.
            if (auto share = usableShare(entry.get<Share>(), index, shares)) shares.push_back(std::move(*share));
        } catch (const std::exception& error) {
            serverLog().error("Skipping shared folder %d of the setting \"shares\": %{public}s", index + 1,
                              jsonErrorReason(error));
        }
    }
    if (madeIDs) {
        // Dumps the parsed list and not the loaded shares: entries that were skipped or given a
        // free name are written back as they stood, apart from a new id.
        const std::string text = list.dump();
        defaults.setData(sharesKey, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    return shares;
}

std::string trimmedBlanks(const std::string& text) {
    // Blanks are spaces and tabs. In " Films\t" the first other character is at 1 and the last at
    // 5, so 5 characters are kept.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string relativeFolder(const std::filesystem::path& video, const std::string& shareFolder) {
    const std::string parent = video.parent_path().string();
    // Cuts the share's path off the front by length: for "/media/Films/A/B/x.mkv" in
    // "/media/Films" the parent loses 12 characters and leaves "/A/B", later trimmed to "A/B". The
    // size test covers a share stored with a trailing slash, whose path can be longer than the
    // parent; substr would throw there.
    std::string folder = parent.size() > shareFolder.size() ? parent.substr(shareFolder.size()) : std::string();
    const auto first = folder.find_first_not_of('/');
    if (first == std::string::npos) return {};
    return folder.substr(first, folder.find_last_not_of('/') - first + 1);
}

// None when the folder isn't there: moved, deleted, or on a drive that is not plugged in.
asio::awaitable<std::optional<std::vector<VideoFile>>> walk(std::filesystem::path folder, std::vector<Share> shares) {
    // With an error code a folder that cannot be looked up counts as not there instead of throwing
    // out of the coroutine. The parameters are taken by value because the coroutine runs on
    // another executor than its caller.
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) co_return std::nullopt;
    // The roots are those of all the shares, so a link in one share that leads into another is
    // followed.
    co_return enumerateVideoFiles(folder, realShareRoots(shares));
}

// Reached in the order the folders are read, before any sorting, so which videos a larger library
// keeps depends on the file system.
constexpr std::size_t videoLimit = 5000;
// Deeper folders are not walked: each level holds a descriptor open.
constexpr int depthLimit = 64;

// A walk of folders by descriptor. Links are followed, to files and folders
// alike, only when what the opened descriptor names lies inside `roots`, as
// the share routes serve them; a folder reached twice (a loop, or two links
// to one folder) is walked once.
class VideoWalk {
public:
    // Keeps a reference, so the roots must outlive the walk.
    explicit VideoWalk(const std::vector<std::filesystem::path>& roots) : roots_(roots) {}

    // The caller keeps ownership of the descriptor `folder`; `path` is used to name what is found,
    // not to open anything.
    void walkFolder(int folder, const std::filesystem::path& path, int depth) {
        struct stat status {};
        // Device and inode together identify the folder whatever path led to it. It is entered
        // before its contents are read, so a link back up to it ends here.
        if (::fstat(folder, &status) != 0 || !visited_.insert({status.st_dev, status.st_ino}).second) return;
        // closedir closes the descriptor its stream was made from, so the stream gets a copy and
        // the caller's stays open for its owner to close.
        const int copy = ::dup(folder);
        if (copy < 0) return;
        const std::unique_ptr<DIR, int (*)(DIR*)> directory(::fdopendir(copy), ::closedir);
        // When fdopendir fails it has not taken the copy over, and the null pointer runs no
        // deleter, so the copy is closed by hand.
        if (!directory) {
            ::close(copy);
            return;
        }
        while (const dirent* item = ::readdir(directory.get())) {
            // Tested before each item, and an item adds at most one video directly, so the count
            // stops exactly at the limit. Outer levels of the recursion meet the same test and
            // unwind.
            if (videos.size() == videoLimit) return;
            const std::string name = item->d_name;
            // The leading dot also covers "." and "..", without which the walk would climb out of
            // the folder.
            if (name.starts_with('.') || !isValidUTF8(name)) continue;
            visit(::dirfd(directory.get()), item->d_type, name, path / name, depth);
        }
    }

    std::vector<VideoFile> videos;

private:
    void visit(int folder, unsigned char type, const std::string& name, const std::filesystem::path& path, int depth) {
        // Some file systems do not report a type with the entry; it is then looked up without
        // following a link. Whatever is no folder, link or regular file stays unknown and falls
        // through to the return below.
        if (type == DT_UNKNOWN) {
            struct stat status {};
            if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return;
            type = S_ISDIR(status.st_mode)   ? DT_DIR
                   : S_ISLNK(status.st_mode) ? DT_LNK
                   : S_ISREG(status.st_mode) ? DT_REG
                                             : DT_UNKNOWN;
        }
        if (type == DT_REG) {
            // Tested by name first, so other files cost no further system call.
            if (!hasVideoExtension(name)) return;
            struct stat status {};
            // The entry may have changed since the folder was read: one that is no longer a
            // regular file is dropped, while one whose status cannot be read is still listed, with
            // size 0.
            const bool read = ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
            if (read && !S_ISREG(status.st_mode)) return;
            videos.push_back({path, read ? static_cast<std::int64_t>(status.st_size) : 0});
            return;
        }
        if (type == DT_DIR) {
            // The top folder has depth 0, so a folder at depth 64 is still read but its subfolders
            // are not.
            if (depth >= depthLimit) return;
            // O_NOFOLLOW makes the open fail if the folder has become a link meanwhile; links are
            // to go through the check against the roots below.
            const UniqueFd inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (inner.get() >= 0) walkFolder(inner.get(), path, depth + 1);
            return;
        }
        if (type != DT_LNK) return;
        // Looked at without opening it for reading, which a device or FIFO would notice.
        const auto target = openInsideShares(folder, name, roots_, true);
        if (!target) return;
        // The extension is that of the link's name, not of its target: "film.mkv" leading to
        // "data.bin" is listed. The size is the target's.
        if (S_ISREG(target->status.st_mode) && hasVideoExtension(name)) {
            videos.push_back({path, static_cast<std::int64_t>(target->status.st_size)});
        } else if (S_ISDIR(target->status.st_mode) && depth < depthLimit) {
            // The folder that was checked, not the link resolved again.
            const UniqueFd inner(::openat(target->descriptor.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (inner.get() >= 0) walkFolder(inner.get(), path, depth + 1);
        }
    }

    const std::vector<std::filesystem::path>& roots_;
    std::set<std::pair<dev_t, ino_t>> visited_;
};

}  // namespace

std::vector<VideoFile> enumerateVideoFiles(const std::filesystem::path& folder,
                                           std::vector<std::filesystem::path> roots) {
    // Without roots the folder is treated as the one share, so links that stay inside it are still
    // followed.
    if (roots.empty()) roots = realShareRoots({Share{{}, {}, folder.string()}});
    VideoWalk walk(roots);
    // The share's own folder may itself be a link; it is the share.
    const UniqueFd top(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that cannot be opened gives an empty list, the same as one without videos; walk
    // tests for a missing folder beforehand.
    if (top.get() >= 0) walk.walkFolder(top.get(), folder, 0);
    std::vector<VideoFile>& videos = walk.videos;

    // The sort key is made once per video instead of in every comparison, and the small records
    // are sorted in place of the videos.
    struct Keyed {
        std::string key;
        std::size_t index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(videos.size());
    for (std::size_t i = 0; i < videos.size(); ++i) keyed.push_back({standardSortKey(videos[i].file.string()), i});
    // Stable, so videos with equal keys stay in the order they were found.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    std::vector<VideoFile> sorted;
    sorted.reserve(videos.size());
    // Each index occurs once in `keyed`, so no video is moved from twice.
    for (const auto& item : keyed) sorted.push_back(std::move(videos[item.index]));
    return sorted;
}

std::int64_t LibraryModel::Scan::transcodeCount() const {
    // Items without an outcome are not counted.
    return std::count_if(items.begin(), items.end(), [](const Item& item) {
        return item.outcome && item.outcome->verdict.kind == Verdict::Kind::transcode;
    });
}

// Held by a shared pointer apart from the model, so that a suspended scan can find out through its
// weak pointer that the model is gone.
struct LibraryModel::State {
    asio::any_io_executor walkExecutor;
    ProbeCache& probes;
    std::vector<Share> shares;
    std::map<boost::uuids::uuid, Scan> scans;
    // The cancellation flag of each share's running (or last) scan.
    std::map<boost::uuids::uuid, std::shared_ptr<bool>> scanTasks;
    Observers<Change> observers;

    void changed(Change change) const { observers.notify(change); }
};

// State is filled by position, so its initializers must follow the order of its fields. Loading
// the shares may already write the setting, when an id had to be made.
LibraryModel::LibraryModel(asio::any_io_executor executor, asio::any_io_executor walkExecutor, UserDefaults& defaults,
                           ProbeCache& probes)
    : executor_(std::move(executor)), defaults_(defaults),
      state_(std::make_shared<State>(State{std::move(walkExecutor), probes, loadShares(defaults), {}, {}, {}})) {}

LibraryModel::~LibraryModel() {
    // Scans still suspended see the flag when they resume and end before they use the probe cache
    // again.
    for (auto& [id, cancelled] : state_->scanTasks) *cancelled = true;
}

// Refers to the live list, which adding, removing and renaming change; copy it to keep it across
// those.
const std::vector<Share>& LibraryModel::shares() const { return state_->shares; }

const std::map<boost::uuids::uuid, LibraryModel::Scan>& LibraryModel::scans() const { return state_->scans; }

ObservationToken LibraryModel::observe(std::function<void(Change)> callback) {
    return state_->observers.observe(std::move(callback));
}

void LibraryModel::addSharedFolders(const std::vector<std::filesystem::path>& folders) {
    std::vector<Share> added;
    for (const auto& folder : folders) {
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error)) continue;
        // Both sides are standardized, since a stored path may have been written by hand in
        // another form.
        const std::string path = standardizedPath(folder.string());
        const bool shared = std::any_of(state_->shares.begin(), state_->shares.end(),
                                        [&](const Share& share) { return standardizedPath(share.path) == path; });
        if (shared) continue;

        // Collected anew for each folder, so that "/a/Films" and "/b/Films" added in one call get
        // different names.
        std::set<std::string> taken;
        for (const auto& share : state_->shares) taken.insert(share.name);
        Share share{makeShareID(), uniqueShareName(folder, taken), path};
        state_->shares.push_back(share);
        added.push_back(std::move(share));
    }
    // Stored and told also when nothing was added, as every other change of the list.
    sharesChanged();
    // Started from the local copies, after observers have heard of the new shares.
    for (const auto& share : added) startScan(share);
}

void LibraryModel::startScan(const Share& share) {
    // The old scan must be flagged before its record is replaced: it finds its record by the
    // share's id and would otherwise add its items to the new one.
    if (const auto task = state_->scanTasks.find(share.id); task != state_->scanTasks.end()) *task->second = true;
    state_->scans[share.id] = Scan{};
    state_->changed(Change::scans);
    auto cancelled = std::make_shared<bool>(false);
    state_->scanTasks[share.id] = cancelled;
    asio::co_spawn(executor_, scan(state_, share, std::move(cancelled)), asio::detached);
}

asio::awaitable<void> LibraryModel::scan(std::weak_ptr<State> weakState, Share share,
                                         std::shared_ptr<const bool> cancelled) {
    asio::any_io_executor walkExecutor;
    ProbeCache* probes = nullptr;
    std::vector<Share> shares;
    {
        // Takes what the walk needs and lets go of the state again, so that a suspended scan does
        // not keep it alive.
        const auto state = weakState.lock();
        if (!state) co_return;
        walkExecutor = state->walkExecutor;
        probes = &state->probes;
        shares = state->shares;
    }
    std::optional<std::vector<VideoFile>> found =
        co_await asio::co_spawn(walkExecutor, walk(share.path, std::move(shares)), asio::use_awaitable);
    // The flag is a plain bool: it is written and read on the model's executor, where the
    // coroutine resumes after the walk.
    if (*cancelled) co_return;
    const bool missing = !found;
    const std::vector<VideoFile> videos = std::move(found).value_or(std::vector<VideoFile>{});

    // The lock ends with this block, before the first batch is awaited.
    if (const auto state = weakState.lock()) {
        const auto scan = state->scans.find(share.id);
        if (scan == state->scans.end()) co_return;
        scan->second.total = static_cast<std::int64_t>(videos.size());
        scan->second.missing = missing;
        // Without videos the loop below never runs, so the scan is finished here, also when the
        // folder is missing.
        if (videos.empty()) scan->second.finished = true;
        state->changed(Change::scans);
        if (videos.empty()) co_return;
    } else {
        co_return;
    }

    for (std::size_t start = 0; start < videos.size(); start += probeBatchSize) {
        if (*cancelled) co_return;
        // The last batch may be short: 20 videos go as 0 to 8, 8 to 16 and 16 to 20.
        const std::size_t end = std::min(videos.size(), start + probeBatchSize);
        std::vector<std::filesystem::path> batch;
        for (std::size_t i = start; i < end; ++i) batch.push_back(videos[i].file);
        const auto outcomes = co_await probes->probeOutcomes(batch);
        if (*cancelled) co_return;

        const auto state = weakState.lock();
        if (!state) co_return;
        const auto scan = state->scans.find(share.id);
        if (scan == state->scans.end()) co_return;
        for (std::size_t i = start; i < end; ++i) {
            // A video the cache returned nothing for is still listed, without an outcome, and
            // counts as done.
            const auto outcome = outcomes.find(videos[i].file.string());
            scan->second.items.push_back(
                {videos[i].file, relativeFolder(videos[i].file, share.path),
                 outcome == outcomes.end() ? std::nullopt : std::optional<ProbeOutcome>(*outcome->second),
                 videos[i].size});
        }
        scan->second.done += static_cast<std::int64_t>(end - start);
        // Set before observers are told, so the last batch and the end of the scan arrive as one
        // change.
        if (end == videos.size()) scan->second.finished = true;
        state->changed(Change::scans);
    }
}

void LibraryModel::removeShare(const boost::uuids::uuid& id) {
    std::erase_if(state_->shares, [&](const Share& share) { return share.id == id; });
    // Flagged before the entry goes, because the map holds the model's way to the flag; the
    // coroutine keeps its own pointer to it.
    if (const auto task = state_->scanTasks.find(id); task != state_->scanTasks.end()) {
        *task->second = true;
        state_->scanTasks.erase(task);
    }
    // Erased before observers hear of the changed list, so none of them finds a scan for a share
    // that is gone.
    const bool scanned = state_->scans.erase(id) > 0;
    sharesChanged();
    if (scanned) state_->changed(Change::scans);
}

// A name that is unusable or taken, or an unknown id, changes nothing and tells nobody. The scan
// stays valid, since its items hold paths and not the share's name.
void LibraryModel::renameShare(const boost::uuids::uuid& id, const std::string& name) {
    const std::string trimmed = trimmedBlanks(name);
    if (!isVisiblePathComponent(trimmed)) return;
    if (isReservedShareName(trimmed)) return;
    const bool takenByOther = std::any_of(state_->shares.begin(), state_->shares.end(), [&](const Share& share) {
        // The share itself is left out, so its name can be changed to another spelling of the same
        // name.
        return share.id != id && canonicallyEqual(share.name, trimmed);
    });
    if (takenByOther) return;
    const auto share =
        std::find_if(state_->shares.begin(), state_->shares.end(), [&](const Share& s) { return s.id == id; });
    if (share == state_->shares.end()) return;
    share->name = trimmed;
    sharesChanged();
}

void LibraryModel::saveShares() {
    try {
        // Dumping throws on text that is not UTF-8, which a folder's path may hold; the setting
        // then keeps its previous value.
        const std::string text = nlohmann::json(state_->shares).dump();
        defaults_.setData(sharesKey, std::vector<std::uint8_t>(text.begin(), text.end()));
    } catch (const nlohmann::json::exception&) {
        // Nothing is stored; the observers still hear of the change.
    }
}

void LibraryModel::sharesChanged() {
    saveShares();
    state_->changed(Change::shares);
}

}  // namespace velmora
