#pragma once

// The play screen's drop zone: its texts, and which of the dropped URLs it plays.
//
//   dropZoneTexts({.chosenTV = "Den", .anyTV = true, .compact = true}).headline
//   // "Drop another video to play it on Den"
//   firstPlayableDrop({"smb://nas/a.mkv", "HTTPS://Host/x"})  // "HTTPS://Host/x", as dropped

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::ui {

struct DropZoneState {
    std::optional<std::string> chosenTV{};  // the chosen TV's name
    bool anyTV = false;
    bool compact = false;  // something plays
};

struct DropZoneTexts {
    std::string headline{};
    std::string choose{};
    std::string link{};
    bool buttonsEnabled = false;
    bool operator==(const DropZoneTexts&) const = default;
};

inline constexpr const char* dropExplanation =
    "MKV, MP4, WebM, AVI\u2026 What Velmora on the TV can't play is converted here on the fly. Links too: HLS, "
    "MPEG-DASH, a video on the web.";

DropZoneTexts dropZoneTexts(const DropZoneState& state);
// The first file URL or http(s) link of a drop (scheme in any case), as its text was dropped.
std::optional<std::string> firstPlayableDrop(std::span<const std::string> dropped);
// The URLs of a text/uri-list: one per line, comments and blank lines left out.
std::vector<std::string> uriListEntries(std::string_view list);

}  // namespace velmora::ui
