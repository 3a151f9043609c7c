#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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
    SharedText detail;

    bool isDirectory() const { return std::holds_alternative<Directory>(kind); }
    bool operator==(const ListingEntry&) const = default;
};

// Folders first, then everything else; within each, names in the order file
// browsers show them. Stable.
void sortListingEntries(std::vector<ListingEntry>& entries);

}  // namespace velmora
