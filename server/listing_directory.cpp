#include "server/listing_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>

#include "base/unicode_text.h"
#include "media/media_summary.h"
#include "media/probe_cache.h"
#include "media/video_file_extensions.h"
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

struct FolderFile {
    std::string name;
    std::string extension;  // lower case
    FileFacts facts;
    std::optional<FileStamp> stamp;
};

struct FolderItems {
    std::vector<ListingEntry> directories;
    std::vector<FolderFile> files;
};

// Reads the open folder `folder`. A link is listed with what it leads to, and
// only when that lies inside a share.
FolderItems readFolder(int folder, const std::vector<std::filesystem::path>& roots) {
    FolderItems items;
    const int copy = ::dup(folder);
    if (copy < 0) return items;
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(fdopendir(copy), closedir);
    if (!directory) {
        ::close(copy);
        return items;
    }
    const int descriptor = dirfd(directory.get());
    while (const dirent* item = readdir(directory.get())) {
        const std::string name = item->d_name;
        if (!isValidShareName(name) || !isValidUTF8(name)) continue;
        struct stat status {};
        if (fstatat(descriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(status.st_mode)) {
            const auto target = openInsideShares(descriptor, name, roots, true);
            if (!target) continue;
            status = target->status;
        }
        const FileFacts facts = factsOf(status);
        if (facts.directory)
            items.directories.push_back({name, ListingEntry::Directory{}, std::nullopt, facts.modified, std::nullopt});
        else
            items.files.push_back({name, lowercasedExtension(name), facts, fileStamp(status)});
    }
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

asio::awaitable<std::vector<ListingEntry>> listDirectory(std::filesystem::path folder, ProbeCache& probes,
                                                         std::vector<std::filesystem::path> roots) {
    FolderItems items;
    if (const auto opened = openInsideShares(AT_FDCWD, folder, roots); opened && S_ISDIR(opened->status.st_mode))
        items = readFolder(opened->descriptor.get(), roots);

    // The folder's own stat already gave each video's stamp: the cache need not stat it again.
    const std::string prefix = (std::filesystem::absolute(folder) / "").string();
    std::vector<ProbeCache::StampedFile> videos;
    std::vector<std::size_t> videoIndexes;
    std::vector<const FolderFile*> manifests;
    for (std::size_t i = 0; i < items.files.size(); ++i) {
        const FolderFile& file = items.files[i];
        if (videoFileExtensions().contains(file.extension)) {
            videos.push_back({prefix + file.name, file.stamp});
            videoIndexes.push_back(i);
        }
        if (file.extension == "mpd") manifests.push_back(&file);
    }
    std::vector<ProbeCache::SharedOutcome> videoOutcomes;
    if (!videos.empty()) videoOutcomes = co_await probes.probeOutcomes(std::move(videos));

    // The outcome of each file, in file order; null when it has none.
    std::vector<const ProbeOutcome*> fileOutcomes(items.files.size(), nullptr);
    std::vector<std::string> sources;
    for (std::size_t v = 0; v < videoIndexes.size(); ++v) {
        const ProbeOutcome* outcome = videoOutcomes[v].get();
        fileOutcomes[videoIndexes[v]] = outcome;
        if (outcome && outcome->verdict.kind == Verdict::Kind::transcode)
            sources.push_back(items.files[videoIndexes[v]].name);
    }
    for (const auto* manifest : manifests) sources.push_back(manifest->name);
    std::map<std::string, std::string> synthetic;
    if (!sources.empty()) {
        std::set<std::string> fileNames;
        for (const auto& file : items.files) fileNames.insert(file.name);
        synthetic = virtualPlaylistNames(sources, fileNames);
    }

    std::vector<ListingEntry> entries = std::move(items.directories);
    entries.reserve(entries.size() + items.files.size());
    for (std::size_t i = 0; i < items.files.size(); ++i) {
        const FolderFile& file = items.files[i];
        const ProbeOutcome* outcome = fileOutcomes[i];
        const auto syntheticName = synthetic.find(file.name);
        const bool manifest = file.extension == "mpd";
        ListingEntry entry{file.name, ListingEntry::File{}, file.facts.size, file.facts.modified, std::nullopt};
        if (syntheticName != synthetic.end() && manifest) {
            entry.name = syntheticName->second;
            entry.kind = ListingEntry::Stream{file.name};
        } else if (syntheticName != synthetic.end() && outcome) {
            entry.name = syntheticName->second;
            entry.kind = ListingEntry::Transcoded{file.name, "Transcoded"};
        } else if (outcome && outcome->verdict.kind == Verdict::Kind::direct) {
            entry.detail = mediaSummaryLine(outcome->info);
        }
        entries.push_back(std::move(entry));
    }
    sortListingEntries(entries);
    co_return entries;
}

}  // namespace velmora
