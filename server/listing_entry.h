#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmora {

using ListingDate = std::chrono::system_clock::time_point;

// One row of a folder listing.
struct ListingEntry {
    // A video of the folder served as an HLS transcode under a ".m3u8" name.
    struct Transcoded {
        std::string source;
        std::string label;
        bool operator==(const Transcoded&) const = default;
    };
    // An MPEG-DASH manifest of the folder served through the relay.
    struct Stream {
        std::string source;
        bool operator==(const Stream&) const = default;
    };
    struct Directory {
        bool operator==(const Directory&) const = default;
    };
    struct File {
        bool operator==(const File&) const = default;
    };
    using Kind = std::variant<Transcoded, Stream, Directory, File>;

    std::string name;
    Kind kind;
    std::optional<std::int64_t> size;
    std::optional<ListingDate> modified;
    std::optional<std::string> detail;

    bool isDirectory() const { return std::holds_alternative<Directory>(kind); }
    bool operator==(const ListingEntry&) const = default;
};

// Folders first, then everything else; within each, names in the order file
// browsers show them. Stable.
void sortListingEntries(std::vector<ListingEntry>& entries);

}  // namespace velmora
