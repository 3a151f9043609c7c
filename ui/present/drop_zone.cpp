/*
 * Supplies the drop zone's wording and sorts out what was dropped on it. uriListEntries splits raw
 * list text into entries, and firstPlayableDrop picks one from a span of such texts by its scheme.
 * The functions are independent and keep nothing between calls.
 */
#include "ui/present/drop_zone.h"

#include <algorithm>
#include <cctype>

namespace velmora::ui {

namespace {

// The scheme of an absolute URL, lower-cased; none when the text has none.
std::optional<std::string> schemeOf(std::string_view text) {
    const auto colon = text.find(':');
    // A leading colon would leave an empty scheme, and front() below needs at least one character.
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const auto scheme = text.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return std::nullopt;
    std::string lowered;
    for (const char c : scheme) {
        const auto u = static_cast<unsigned char>(c);
        // A slash or space before the colon ends the attempt, so "films/a:b.mkv" has no scheme.
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return std::nullopt;
        lowered += static_cast<char>(std::tolower(u));
    }
    return lowered;
}

}  // namespace

DropZoneTexts dropZoneTexts(const DropZoneState& state) {
    DropZoneTexts texts;
    // The chosen name decides the headline even if anyTV is false; the buttons follow anyTV alone.
    if (state.chosenTV) {
        texts.headline = (state.compact ? "Drop another video to play it on " : "Drop a video to play it on ") +
                         *state.chosenTV;
    } else if (state.anyTV) {
        texts.headline = "Pick an Apple TV, then drop a video";
    } else {
        texts.headline = "Drop a video here";
    }
    texts.choose = state.compact ? "Choose\u2026" : "Choose a Video\u2026";
    texts.link = state.compact ? "Link\u2026" : "Play a Link\u2026";
    texts.buttonsEnabled = state.anyTV;
    return texts;
}

std::optional<std::string> firstPlayableDrop(std::span<const std::string> dropped) {
    const auto found = std::find_if(dropped.begin(), dropped.end(), [](const std::string& text) {
        const auto scheme = schemeOf(text);
        return scheme && (*scheme == "file" || *scheme == "http" || *scheme == "https");
    });
    if (found == dropped.end()) return std::nullopt;
    return *found;
}

std::vector<std::string> uriListEntries(std::string_view list) {
    std::vector<std::string> entries;
    while (!list.empty()) {
        const auto end = list.find('\n');
        auto line = list.substr(0, end);
        // The last line may lack a newline: substr then took everything left, and emptying the
        // list ends the loop.
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        // Tested after trimming, so a line of only spaces or "\r" counts as blank and an indented
        // "#" still marks a comment.
        if (line.empty() || line.front() == '#') continue;
        entries.emplace_back(line);
    }
    return entries;
}

}  // namespace velmora::ui
