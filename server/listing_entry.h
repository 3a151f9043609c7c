#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velmora {

using ListingDate = std::chrono::system_clock::time_point;

// An optional line of text that many rows share (most videos of a folder have
// one of a few summaries): copied by reference, compared by its characters.
class SharedText {
public:
    SharedText() = default;
    SharedText(std::nullopt_t) {}
    SharedText(std::shared_ptr<const std::string> text) : text_(std::move(text)) {}
    SharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
    SharedText(const char* text) : SharedText(std::string(text)) {}

    explicit operator bool() const { return text_ != nullptr; }
    const std::string& operator*() const { return *text_; }
    const std::string* operator->() const { return text_.get(); }
    bool operator==(const SharedText& other) const {
        return text_ == other.text_ || (text_ && other.text_ && *text_ == *other.text_);
    }

private:
    std::shared_ptr<const std::string> text_;
};

// One row of a folder listing.
struct ListingEntry {
    // A video of the folder served as an HLS transcode under a ".m3u8" name.
    struct Transcoded {
        std::string source;
        // The badge text, the same for every video: a folder of 100,000 rows
        // pays for each byte a row keeps at every pass over them.
        static constexpr std::string_view label = "Transcoded";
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
    SharedText detail;

    bool isDirectory() const { return std::holds_alternative<Directory>(kind); }
    bool operator==(const ListingEntry&) const = default;
};

// Asks for the cache lines of `entry`, to read it or, `forMoving`, to move it.
template <bool forMoving = false>
inline void prefetchListingEntry(const ListingEntry& entry) {
    const char* const bytes = reinterpret_cast<const char*>(&entry);
    for (std::size_t line = 0; line < sizeof(ListingEntry); line += 64) __builtin_prefetch(bytes + line, forMoving);
}

// Asks for the entry some places past `at`, as a pass over `entries` reads
// them in turn: the entries of a folder of 100,000 files are seldom in the
// cache, and such a pass otherwise waits at each.
inline void prefetchListingEntry(const std::vector<ListingEntry>& entries, std::size_t at) {
    constexpr std::size_t ahead = 8;
    if (at + ahead < entries.size()) prefetchListingEntry(entries[at + ahead]);
}

// Folders first, then everything else; within each, names in the order file
// browsers show them. Stable.
void sortListingEntries(std::vector<ListingEntry>& entries);

// The order of the last few large folders listed. An order depends only on
// the entries' names and kinds as they come, so a folder that reads as it did
// last time reuses it instead of making a collation key for every name again
// (a sixth of a warm listing of thousands of videos). Safe on any thread.
class ListingOrderMemo {
public:
    static ListingOrderMemo& shared();

    // Sorts as `sortListingEntries` does; true when the order of the last
    // listing of `folder` served. When the entries moved, `moved` (if given)
    // receives, for each place, the index the entry now there had.
    bool sort(const std::string& folder, std::vector<ListingEntry>& entries,
              std::vector<std::uint32_t>* moved = nullptr);

private:
    // Smaller folders sort in well under a millisecond; the largest keeps about 3 MB.
    static constexpr std::size_t smallest = 1000;
    static constexpr std::size_t largest = 100000;
    static constexpr std::size_t kept = 4;

    struct Order {
        std::string names;               // each entry's kind, name and a "/"
        std::vector<std::uint32_t> from;  // the entry that goes at each place
    };
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::shared_ptr<const Order>>> orders_;  // the latest first
};

}  // namespace velmora
