#include "server/listing_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <variant>

#include "base/file_names.h"
#include "base/unicode_text.h"
#include "media/probe_cache.h"
#include "media/video_file_extensions.h"
#include "server/folder_memo.h"
#include "server/listing_names.h"
#include "server/share_links.h"
#include "server/share_registry.h"

namespace velmora {
namespace {

ListingDate modificationDate(const struct stat& status) {
    return ListingDate(std::chrono::duration_cast<ListingDate::duration>(
        std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
}

FileFacts factsOf(const struct stat& status) {
    return {S_ISDIR(status.st_mode), static_cast<std::int64_t>(status.st_size), modificationDate(status)};
}

// Only files and folders: a FIFO, socket or device is never served, and
// opening one could block or touch hardware.
bool isListedKind(mode_t mode) { return S_ISREG(mode) || S_ISDIR(mode); }

// A folder's items in the order read: its sub-folders, and its files as
// plain file entries until `resolveFileEntries` has seen them. One vector, so
// a folder of 100,000 files is not copied from one form into another.
using FolderItems = std::vector<ListingEntry>;

// A folder's items and, when they came from the memo, the visit that found them there.
struct ReadItems {
    FolderItems items;
    std::optional<FolderMemo::Visit> memo;
};

// Adds the item `name` of the open folder `descriptor`, whose own status (a
// link not followed) is `status`. A link is listed with what it leads to, and
// only when that lies inside a share.
void addItem(FolderItems& items, int descriptor, std::string_view name, struct stat status,
             const std::vector<std::filesystem::path>& roots) {
    if (S_ISLNK(status.st_mode)) {
        const auto target = openInsideShares(descriptor, std::string(name), roots, true);
        if (!target) return;
        status = target->status;
    }
    if (!isListedKind(status.st_mode)) return;
    const FileFacts facts = factsOf(status);
    if (facts.directory)
        items.push_back({std::string(name), ListingEntry::Directory{}, std::nullopt, facts.modified, std::nullopt});
    else
        items.push_back({std::string(name), ListingEntry::File{}, facts.size, facts.modified, std::nullopt});
}

// The items of the open folder `descriptor` from what the memo kept of it;
// what it kept only the name of is read now.
FolderItems itemsFromMemo(int descriptor, const FolderMemo::Read& read,
                          const std::vector<std::filesystem::path>& roots) {
    FolderItems items;
    items.reserve(read.items.size());
    for (const auto& item : read.items) {
        const char* name = read.name(item);
        struct stat status {};
        if (item.kept) {
            status = read.status(item);
        } else if (fstatat(descriptor, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        addItem(items, descriptor, name, status, roots);
    }
    return items;
}

// Reads the open folder `folder`, which it takes over; a large folder that
// has not changed since the last read comes from the memo.
ReadItems readFolder(UniqueFd folder, const std::vector<std::filesystem::path>& roots) {
    FolderMemo& memo = FolderMemo::shared();
    FolderMemo::Visit visit = memo.visit(folder.get());
    // A folder opened with O_PATH, as one that cannot be read is, lists nothing: readdir fails on it.
    if (visit.items && !(fcntl(folder.get(), F_GETFL) & O_PATH)) {
        FolderItems items = itemsFromMemo(folder.get(), *visit.items, roots);
        return {std::move(items), std::move(visit)};
    }
    ReadItems result;
    FolderItems& items = result.items;
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(fdopendir(folder.get()), closedir);
    if (!directory) return result;
    folder.release();
    const int descriptor = dirfd(directory.get());
    // The memo may keep a read only when it saw every item, all after the watch.
    FolderMemo::Read read;
    bool whole = true;
    std::size_t seen = 0;
    const auto next = [&directory] {
        errno = 0;
        return readdir(directory.get());
    };
    while (const dirent* item = next()) {
        const std::string_view name = item->d_name;
        if (!isVisiblePathComponent(name) || !isValidUTF8(name)) continue;
        if (!visit.generation && ++seen == FolderMemo::smallest && memo.watch(descriptor, visit)) {
            // What was read before the watch may have changed unreported.
            rewinddir(directory.get());
            items = {};
            continue;
        }
        struct stat status {};
        if (fstatat(descriptor, item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            whole = false;
            continue;
        }
        addItem(items, descriptor, name, status, roots);
        // A FIFO, socket or device is never listed, and cannot become anything else unreported.
        if (visit.generation && (S_ISLNK(status.st_mode) || isListedKind(status.st_mode))) read.add(name, status);
    }
    if (errno == 0 && whole) memo.keep(visit, std::move(read));
    return result;
}

}  // namespace

std::optional<FileFacts> readFileFacts(const std::filesystem::path& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return std::nullopt;
    return factsOf(status);
}

std::optional<FileFacts> factsInsideShares(const std::filesystem::path& path,
                                           const std::vector<std::filesystem::path>& roots) {
    const auto opened = openInsideShares(AT_FDCWD, path, roots, true);
    if (!opened) return std::nullopt;
    return factsOf(opened->status);
}

namespace {

// The items of `folder` when it is a folder inside `roots`; none otherwise.
ReadItems readSharedFolder(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& roots) {
    if (auto opened = openInsideShares(AT_FDCWD, folder, roots); opened && S_ISDIR(opened->status.st_mode))
        return readFolder(std::move(opened->descriptor), roots);
    return {};
}

std::set<std::string> fileNamesOf(const FolderItems& items) {
    std::set<std::string> names;
    for (const auto& item : items)
        if (!item.isDirectory()) names.insert(item.name);
    return names;
}

// Turns the plain file entries of `entries` (some or all of `folderItems`,
// one folder's items) into what the listing shows, in place; `folderItems`
// (which may be `entries` itself) is read before that. A video's outcome and
// a source's ".m3u8" name depend only on the files that share its base name
// and on the folder's file names.
asio::awaitable<void> resolveFileEntries(const std::filesystem::path& folder, std::vector<ListingEntry>& entries,
                                         const FolderItems& folderItems, ProbeCache& probes) {
    // The folder's own stat already gave each video's stamp: the cache need not stat it again.
    // The names are viewed until the answer comes, before any is moved.
    std::vector<ProbeCache::StampedName> videos;
    std::vector<std::size_t> videoIndexes;
    std::vector<std::size_t> manifestIndexes;  // of MPEG-DASH manifests
    for (std::size_t i = 0; i < entries.size(); ++i) {
        prefetchListingEntry(entries, i);
        const ListingEntry& entry = entries[i];
        if (entry.isDirectory()) continue;
        const std::string extension = lowercasedExtension(entry.name);
        if (extension == "mpd") {
            manifestIndexes.push_back(i);
        } else if (videoFileExtensions().contains(extension)) {
            videos.push_back({entry.name, fileStamp(*entry.size, *entry.modified)});
            videoIndexes.push_back(i);
        }
    }
    if (videoIndexes.empty() && manifestIndexes.empty()) co_return;
    std::vector<std::optional<ProbeCache::Glance>> glances;
    if (!videos.empty()) {
        std::string prefix = (std::filesystem::absolute(folder) / "").string();
        glances = co_await probes.probeGlances(std::move(prefix), std::move(videos));
    }

    std::vector<std::string> sources;
    for (std::size_t v = 0; v < videoIndexes.size(); ++v)
        if (glances[v] && glances[v]->kind == Verdict::Kind::transcode)
            sources.push_back(entries[videoIndexes[v]].name);
    for (const std::size_t i : manifestIndexes) sources.push_back(entries[i].name);
    std::map<std::string, std::string> synthetic;
    if (!sources.empty()) synthetic = virtualPlaylistNames(sources, fileNamesOf(folderItems));

    for (std::size_t v = 0; v < videoIndexes.size(); ++v) {
        if (!glances[v]) continue;
        ListingEntry& entry = entries[videoIndexes[v]];
        if (const auto syntheticName = synthetic.find(entry.name); syntheticName != synthetic.end()) {
            entry.kind = ListingEntry::Transcoded{std::move(entry.name)};
            entry.name = syntheticName->second;
        } else if (glances[v]->kind == Verdict::Kind::direct) {
            entry.detail = std::move(glances[v]->summary);
        }
    }
    for (const std::size_t i : manifestIndexes) {
        ListingEntry& entry = entries[i];
        if (const auto syntheticName = synthetic.find(entry.name); syntheticName != synthetic.end()) {
            entry.kind = ListingEntry::Stream{std::move(entry.name)};
            entry.name = syntheticName->second;
        }
    }
}

}  // namespace

namespace {

asio::awaitable<std::vector<ListingEntry>> listItems(ReadItems read, std::filesystem::path folder, ProbeCache& probes) {
    co_await resolveFileEntries(folder, read.items, read.items, probes);
    std::vector<std::uint32_t> moved;
    ListingOrderMemo::shared().sort(folder.native(), read.items, &moved);
    // One entry from each of the memo's items, in its order: the memo can take the listing's.
    if (read.memo && !moved.empty() && read.items.size() == read.memo->items->items.size())
        FolderMemo::shared().arrange(*read.memo, moved);
    co_return std::move(read.items);
}

}  // namespace

asio::awaitable<std::vector<ListingEntry>> listDirectory(std::filesystem::path folder, ProbeCache& probes,
                                                         std::vector<std::filesystem::path> roots) {
    ReadItems read = readSharedFolder(folder, roots);
    co_return co_await listItems(std::move(read), std::move(folder), probes);
}

asio::awaitable<std::vector<ListingEntry>> listOpenedDirectory(UniqueFd opened, std::filesystem::path folder,
                                                               ProbeCache& probes,
                                                               std::vector<std::filesystem::path> roots) {
    ReadItems read = readFolder(std::move(opened), roots);
    co_return co_await listItems(std::move(read), std::move(folder), probes);
}

asio::awaitable<std::optional<ListingEntry>> syntheticEntry(std::filesystem::path folder, std::string name,
                                                            ProbeCache& probes,
                                                            std::vector<std::filesystem::path> roots) {
    const FolderItems items = readSharedFolder(folder, roots).items;
    // Only a source whose base name or whole name gives `name` can have it,
    // and only the files sharing such a base name decide it.
    std::set<std::string> baseNames;
    for (const auto& item : items) {
        if (item.isDirectory()) continue;
        const std::string base = baseName(item.name);
        if (canonicallyEqual(base + ".m3u8", name) || canonicallyEqual(item.name + ".m3u8", name))
            baseNames.insert(base);
    }
    if (baseNames.empty()) co_return std::nullopt;
    std::vector<ListingEntry> entries;
    for (const auto& item : items)
        if (!item.isDirectory() && baseNames.contains(baseName(item.name))) entries.push_back(item);
    co_await resolveFileEntries(folder, entries, items, probes);
    for (const auto& entry : entries) {
        const bool synthetic = std::holds_alternative<ListingEntry::Stream>(entry.kind) ||
                               std::holds_alternative<ListingEntry::Transcoded>(entry.kind);
        if (synthetic && canonicallyEqual(entry.name, name)) co_return entry;
    }
    co_return std::nullopt;
}

}  // namespace velmora
