#pragma once

// The program's play link, written by the share hand-off program and read by
// the running program: velmora-companion://play?path=FILE or ?url=LINK.
// Values are written with every byte outside the unreserved set
// percent-escaped ("+" included), and read back byte for byte: a "+" in the
// query stays a "+". Reading never fails: a text that is no play link gives none.

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct PlayLinkItem {
    enum class Kind { path, url };
    Kind kind;
    // A file's path, or a link's text, decoded.
    std::string value;

    bool operator==(const PlayLinkItem&) const = default;
};

std::string playLinkFor(const PlayLinkItem& item);

// The decoded absolute path of a "file:" URL (scheme in any case) of this
// computer: no host or "localhost". None for any other text.
std::optional<std::string> localFilePath(std::string_view fileURL);

// Scheme exactly "velmora-companion", host exactly "play"; the first "path"
// item when it has a value, else the first "url" item with a value. Later
// items of the same name are never looked at.
std::optional<PlayLinkItem> readPlayLink(std::string_view text);

}  // namespace velmora
