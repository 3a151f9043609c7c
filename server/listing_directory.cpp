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

struct FolderFile {
    std::string name;
    bool video = false;
    bool manifest = false;  // an MPEG-DASH manifest
    FileFacts facts;
    std::optional<FileStamp> stamp;
};

struct FolderItems {
    std::vector<ListingEntry> directories;
    std::vector<FolderFile> files;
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
    if (facts.directory) {
        items.directories.push_back(
            {std::string(name), ListingEntry::Directory{}, std::nullopt, facts.modified, std::nullopt});
    } else {
        const std::string extension = lowercasedExtension(name);
        items.files.push_back({std::string(name), videoFileExtensions().contains(extension), extension == "mpd", facts,
                               fileStamp(status)});
    }
}

// The items of the open folder `descriptor` from what the memo kept of it;
// what it kept only the name of is read now.
FolderItems itemsFromMemo(int descriptor, const FolderMemo::Read& read,
                          const std::vector<std::filesystem::path>& roots) {
    FolderItems items;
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
FolderItems readFolder(UniqueFd folder, const std::vector<std::filesystem::path>& roots) {
    FolderMemo& memo = FolderMemo::shared();
    FolderMemo::Visit visit = memo.visit(folder.get());
    // A folder opened with O_PATH, as one that cannot be read is, lists nothing: readdir fails on it.
    if (visit.items && !(fcntl(folder.get(), F_GETFL) & O_PATH))
        return itemsFromMemo(folder.get(), *visit.items, roots);
    FolderItems items;
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(fdopendir(folder.get()), closedir);
    if (!directory) return items;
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
    return items;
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
FolderItems readSharedFolder(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& roots) {
    if (auto opened = openInsideShares(AT_FDCWD, folder, roots); opened && S_ISDIR(opened->status.st_mode))
        return readFolder(std::move(opened->descriptor), roots);
    return {};
}

std::set<std::string> namesOf(const std::vector<FolderFile>& files) {
    std::set<std::string> names;
    for (const auto& file : files) names.insert(file.name);
    return names;
}

// Appends the entries of `files` (some or all of `folderFiles`, one folder's
// files) to `entries`, unsorted, moving the names out of `files`;
// `folderFiles` (which may be `files` itself) is read before that. A video's
// outcome and a source's ".m3u8" name depend only on the files that share its
// base name and on the folder's file names.
asio::awaitable<void> appendFileEntries(const std::filesystem::path& folder, std::vector<FolderFile>& files,
                                        const std::vector<FolderFile>& folderFiles, ProbeCache& probes,
                                        std::vector<ListingEntry>& entries) {
    // The folder's own stat already gave each video's stamp: the cache need not stat it again.
    // The names are viewed until the answer comes, before any is moved.
    std::vector<ProbeCache::StampedName> videos;
    std::vector<std::size_t> videoIndexes;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!files[i].video) continue;
        videos.push_back({files[i].name, files[i].stamp});
        videoIndexes.push_back(i);
    }
    std::vector<std::optional<ProbeCache::Glance>> videoGlances;
    if (!videos.empty()) {
        std::string prefix = (std::filesystem::absolute(folder) / "").string();
        videoGlances = co_await probes.probeGlances(std::move(prefix), std::move(videos));
    }

    // What the probe says of each file, in file order; null when it says nothing.
    std::vector<ProbeCache::Glance*> fileGlances(files.size(), nullptr);
    std::vector<std::string> sources;
    for (std::size_t v = 0; v < videoIndexes.size(); ++v) {
        if (!videoGlances[v]) continue;
        fileGlances[videoIndexes[v]] = &*videoGlances[v];
        if (videoGlances[v]->kind == Verdict::Kind::transcode) sources.push_back(files[videoIndexes[v]].name);
    }
    for (const auto& file : files)
        if (file.manifest) sources.push_back(file.name);
    std::map<std::string, std::string> synthetic;
    if (!sources.empty()) synthetic = virtualPlaylistNames(sources, namesOf(folderFiles));

    entries.reserve(entries.size() + files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        FolderFile& file = files[i];
        ProbeCache::Glance* glance = fileGlances[i];
        const auto syntheticName = synthetic.empty() ? synthetic.end() : synthetic.find(file.name);
        ListingEntry& entry = entries.emplace_back();
        entry.size = file.facts.size;
        entry.modified = file.facts.modified;
        if (syntheticName != synthetic.end() && file.manifest) {
            entry.name = syntheticName->second;
            entry.kind = ListingEntry::Stream{std::move(file.name)};
        } else if (syntheticName != synthetic.end() && glance) {
            entry.name = syntheticName->second;
            entry.kind = ListingEntry::Transcoded{std::move(file.name), "Transcoded"};
        } else {
            entry.name = std::move(file.name);
            entry.kind = ListingEntry::File{};
            if (glance && glance->kind == Verdict::Kind::direct) entry.detail = std::move(glance->summary);
        }
    }
}

}  // namespace

namespace {

asio::awaitable<std::vector<ListingEntry>> listItems(FolderItems items, std::filesystem::path folder,
                                                     ProbeCache& probes) {
    std::vector<ListingEntry> entries = std::move(items.directories);
    co_await appendFileEntries(folder, items.files, items.files, probes, entries);
    ListingOrderMemo::shared().sort(folder.native(), entries);
    co_return entries;
}

}  // namespace

asio::awaitable<std::vector<ListingEntry>> listDirectory(std::filesystem::path folder, ProbeCache& probes,
                                                         std::vector<std::filesystem::path> roots) {
    FolderItems items = readSharedFolder(folder, roots);
    co_return co_await listItems(std::move(items), std::move(folder), probes);
}

asio::awaitable<std::vector<ListingEntry>> listOpenedDirectory(UniqueFd opened, std::filesystem::path folder,
                                                               ProbeCache& probes,
                                                               std::vector<std::filesystem::path> roots) {
    FolderItems items = readFolder(std::move(opened), roots);
    co_return co_await listItems(std::move(items), std::move(folder), probes);
}

asio::awaitable<std::optional<ListingEntry>> syntheticEntry(std::filesystem::path folder, std::string name,
                                                            ProbeCache& probes,
                                                            std::vector<std::filesystem::path> roots) {
    FolderItems items = readSharedFolder(folder, roots);
    // Only a source whose base name or whole name gives `name` can have it,
    // and only the files sharing such a base name decide it.
    std::set<std::string> baseNames;
    for (const auto& file : items.files) {
        const std::string base = baseName(file.name);
        if (canonicallyEqual(base + ".m3u8", name) || canonicallyEqual(file.name + ".m3u8", name))
            baseNames.insert(base);
    }
    if (baseNames.empty()) co_return std::nullopt;
    std::vector<FolderFile> related;
    for (const auto& file : items.files)
        if (baseNames.contains(baseName(file.name))) related.push_back(file);
    std::vector<ListingEntry> entries;
    co_await appendFileEntries(folder, related, items.files, probes, entries);
    for (const auto& entry : entries) {
        const bool synthetic = std::holds_alternative<ListingEntry::Stream>(entry.kind) ||
                               std::holds_alternative<ListingEntry::Transcoded>(entry.kind);
        if (synthetic && canonicallyEqual(entry.name, name)) co_return entry;
    }
    co_return std::nullopt;
}

}  // namespace velmora
