#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/actor.h"
#include "base/unique_fd.h"
#include "server/listing_entry.h"

namespace velmora {

class ProbeCache;

// Size, date and folder-ness of what `path` names, links followed; none
// when it cannot be read.
struct FileFacts {
    bool directory = false;
    std::int64_t size = 0;
    ListingDate modified;
};
std::optional<FileFacts> readFileFacts(const std::filesystem::path& path);

// The facts of what `path` names when it lies inside `roots` (the real share
// folders), links followed; none otherwise or when it cannot be read.
std::optional<FileFacts> factsInsideShares(const std::filesystem::path& path,
                                           const std::vector<std::filesystem::path>& roots);

// The entries of one folder in listing order: sub-folders, files, and the
// ".m3u8" entries that stand for DASH manifests and videos that need a
// transcode. Only regular files and folders are listed: hidden items, names
// that are not UTF-8, unreadable items, FIFOs, sockets, devices and links to
// anything outside `roots` are left out; a folder that cannot be read, or
// lies outside `roots`, gives no entries.
asio::awaitable<std::vector<ListingEntry>> listDirectory(std::filesystem::path folder, ProbeCache& probes,
                                                         std::vector<std::filesystem::path> roots);
// The same for the folder `opened` (a descriptor open for reading), found at
// `folder` and already judged to lie inside `roots`; its items are read
// through that descriptor alone.
asio::awaitable<std::vector<ListingEntry>> listOpenedDirectory(UniqueFd opened, std::filesystem::path folder,
                                                               ProbeCache& probes,
                                                               std::vector<std::filesystem::path> roots);

// The ".m3u8" entry named `name` (compared as text) that listDirectory would
// give for a DASH manifest or a video to transcode in `folder`, or nothing.
// Probes only the videos that share a base name with such a source.
asio::awaitable<std::optional<ListingEntry>> syntheticEntry(std::filesystem::path folder, std::string name,
                                                            ProbeCache& probes,
                                                            std::vector<std::filesystem::path> roots);

}  // namespace velmora
