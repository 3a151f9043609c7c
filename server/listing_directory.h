#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/actor.h"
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

// The entries of one folder in listing order: sub-folders, files, and the
// ".m3u8" entries that stand for DASH manifests and videos that need a
// transcode. Hidden items, names that are not UTF-8 and unreadable items are
// left out; a folder that cannot be read gives no entries.
asio::awaitable<std::vector<ListingEntry>> listDirectory(std::filesystem::path folder, ProbeCache& probes);

// The ".m3u8" entry named `name` (compared as text) that listDirectory would
// give for a DASH manifest or a video to transcode in `folder`, or nothing.
// Probes only the videos that share a base name with such a source.
asio::awaitable<std::optional<ListingEntry>> syntheticEntry(std::filesystem::path folder, std::string name,
                                                            ProbeCache& probes);

}  // namespace velmora
