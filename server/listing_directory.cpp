#include "server/listing_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <set>

#include "media/media_summary.h"
#include "media/probe_cache.h"
#include "server/listing_names.h"
#include "server/share_registry.h"
#include "server/unicode_names.h"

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
    std::filesystem::path path;
    FileFacts facts;
};

struct FolderItems {
    std::vector<ListingEntry> directories;
    std::vector<FolderFile> files;
};

FolderItems readFolder(const std::filesystem::path& folder) {
    FolderItems items;
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(opendir(folder.c_str()), closedir);
    if (!directory) return items;
    const int descriptor = dirfd(directory.get());
    while (const dirent* item = readdir(directory.get())) {
        const std::string name = item->d_name;
        if (!isValidShareName(name) || !isValidUTF8(name)) continue;
        struct stat status {};
        if (fstatat(descriptor, name.c_str(), &status, 0) != 0) continue;  // links followed
        const FileFacts facts = factsOf(status);
        if (facts.directory)
            items.directories.push_back({name, ListingEntry::Directory{}, std::nullopt, facts.modified, std::nullopt});
        else
            items.files.push_back({name, folder / name, facts});
    }
    return items;
}

}  // namespace

std::optional<FileFacts> readFileFacts(const std::filesystem::path& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return std::nullopt;
    return factsOf(status);
}

asio::awaitable<std::vector<ListingEntry>> listDirectory(std::filesystem::path folder, ProbeCache& probes) {
    FolderItems items = readFolder(folder);

    std::vector<std::filesystem::path> videos;
    std::vector<const FolderFile*> manifests;
    std::set<std::string> fileNames;
    for (const auto& file : items.files) {
        fileNames.insert(file.name);
        if (hasVideoExtension(file.name)) videos.push_back(file.path);
        if (lowercasedExtension(file.name) == "mpd") manifests.push_back(&file);
    }
    std::map<std::string, ProbeCache::SharedOutcome> outcomes;
    if (!videos.empty()) outcomes = co_await probes.probeOutcomes(videos);

    // The outcome of each file, in file order; null when it has none.
    std::vector<const ProbeOutcome*> fileOutcomes;
    fileOutcomes.reserve(items.files.size());
    std::vector<std::string> sources;
    for (const auto& file : items.files) {
        const auto outcome = outcomes.find(file.path.string());
        fileOutcomes.push_back(outcome == outcomes.end() ? nullptr : outcome->second.get());
        if (fileOutcomes.back() && fileOutcomes.back()->verdict.kind == Verdict::Kind::transcode)
            sources.push_back(file.name);
    }
    for (const auto* manifest : manifests) sources.push_back(manifest->name);
    const auto synthetic = virtualPlaylistNames(sources, fileNames);

    std::vector<ListingEntry> entries = std::move(items.directories);
    entries.reserve(entries.size() + items.files.size());
    for (std::size_t i = 0; i < items.files.size(); ++i) {
        const FolderFile& file = items.files[i];
        const ProbeOutcome* outcome = fileOutcomes[i];
        const auto syntheticName = synthetic.find(file.name);
        const bool manifest = lowercasedExtension(file.name) == "mpd";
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
