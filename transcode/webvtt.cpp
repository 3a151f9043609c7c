/*
 * Reads WebVTT text into cues sorted by start time and writes cues back as the text of one slot.
 * Reading unifies the line ends, splits at blank lines and lets the timing line of a block decide
 * whether it becomes a cue. The helpers pass views into the text they were given, so that text
 * must outlive them; a cue copies its payload and no longer depends on it.
 */
#include "transcode/webvtt.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace velmora {
namespace {

std::string_view trimmed(std::string_view text, std::string_view characters) {
    const auto first = text.find_first_not_of(characters);
    // Without this, text made up of `characters` alone would reach substr with npos, which throws.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

constexpr std::string_view spacesAndTabs = " \t";
constexpr std::string_view whiteSpace = " \t\n\r\v\f";

// Cuts at each separator and keeps empty pieces: "a::b" at ":" gives "a", "" and "b", and text
// without a separator comes back whole. The separator must not be empty, or the search would never
// move on.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto found = text.find(separator, start);
        if (found == std::string_view::npos) break;
        pieces.push_back(text.substr(start, found - start));
        start = found + separator.size();
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// The whole text as a number in C notation; a leading "+" is allowed.
std::optional<double> readNumber(std::string_view text) {
    // from_chars takes a leading minus but no plus, so the plus is removed here. A second sign is
    // refused, otherwise "+-5" would read as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must reach the end of the text: "12abc" stops at "a" and gives nothing, as does
    // empty text.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<WebVTT::Cue> parseBlock(std::string_view block) {
    const auto lines = split(block, "\n");
    // Lines above the timing line, such as a cue identifier, are passed over. The "WEBVTT" header
    // block has no such line and so yields no cue.
    const auto timing = std::find_if(lines.begin(), lines.end(),
                                     [](std::string_view line) { return line.find("-->") != std::string_view::npos; });
    if (timing == lines.end()) return std::nullopt;
    const auto parts = split(*timing, "-->");
    if (parts.size() != 2) return std::nullopt;
    const auto start = parseVTTTimestamp(parts[0]);
    if (!start) return std::nullopt;
    std::string_view endPart = trimmed(parts[1], spacesAndTabs);
    // " 00:04.000 align:start" becomes "00:04.000"; without a space, find gives npos and the whole
    // part stays.
    endPart = endPart.substr(0, endPart.find(' '));  // cue settings follow the end time
    const auto end = parseVTTTimestamp(endPart);
    if (!end) return std::nullopt;
    std::string text;
    for (auto line = timing + 1; line != lines.end(); ++line) {
        if (line != timing + 1) text += '\n';
        text.append(*line);
    }
    text = std::string(trimmed(text, whiteSpace));
    if (text.empty()) return std::nullopt;
    return WebVTT::Cue{*start, *end, std::move(text)};
}

}  // namespace

WebVTT parseWebVTT(std::string_view text) {
    std::string unified;
    unified.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        // Dropping the carriage return of each pair lets "\r\n\r\n" match the "\n\n" that
        // separates blocks. A lone carriage return stays.
        if (text[index] == '\r' && index + 1 < text.size() && text[index + 1] == '\n') continue;
        unified += text[index];
    }
    WebVTT track;
    for (const auto block : split(unified, "\n\n")) {
        if (auto cue = parseBlock(block)) track.cues.push_back(std::move(*cue));
    }
    // The starts are finite because parseVTTTimestamp refuses NaN, which would break the ordering
    // the sort relies on.
    std::stable_sort(track.cues.begin(), track.cues.end(),
                     [](const WebVTT::Cue& a, const WebVTT::Cue& b) { return a.start < b.start; });
    return track;
}

std::optional<double> parseVTTTimestamp(std::string_view text) {
    std::vector<std::string_view> pieces;
    for (const auto piece : split(trimmed(text, spacesAndTabs), ":")) {
        if (!piece.empty()) pieces.push_back(piece);
    }
    if (pieces.size() != 2 && pieces.size() != 3) return std::nullopt;
    std::string secondsText(pieces.back());
    // from_chars knows only the point as decimal mark, so "02,5" must become "02.5".
    std::replace(secondsText.begin(), secondsText.end(), ',', '.');
    const auto seconds = readNumber(secondsText);
    if (!seconds) return std::nullopt;
    std::vector<double> leading;
    for (std::size_t index = 0; index + 1 < pieces.size(); ++index) {
        const auto number = readNumber(pieces[index]);
        if (!number) return std::nullopt;
        leading.push_back(*number);
    }
    // "1:02:03.5" gives (1 * 60 + 2) * 60 + 3.5 = 3723.5, and "02:03.5" gives 123.5.
    const double value =
        leading.size() == 2 ? (leading[0] * 60 + leading[1]) * 60 + *seconds : leading[0] * 60 + *seconds;
    // Infinities and NaN are no times; large pieces can also overflow to infinity.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::string vttTimestamp(double seconds) {
    // Beyond this the milliseconds would not fit; no subtitle lasts 30,000 years.
    constexpr double longest = 1e12;
    const double clamped = seconds > 0 ? std::min(seconds, longest) : 0.0;
    // Rounding comes before the split into fields so that a carry reaches them all: 59.9996
    // becomes 60000 ms and prints as 00:01:00.000.
    const auto ms = static_cast<std::int64_t>(std::round(clamped * 1000));
    const std::int64_t hours = ms / 3600000;
    const std::int64_t minutes = ms / 60000 - hours * 60;
    const std::int64_t secs = ms / 1000 - (ms / 60000) * 60;
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(secs), static_cast<long long>(ms % 1000));
    return text;
}

std::string vttSegmentText(const std::vector<WebVTT::Cue>& cues, double slotStart, double slotEnd,
                           double timelineOffset) {
    // The MPEG-TS clock has 90,000 ticks a second, so an offset of 10 gives 900000. The header is
    // written even when no cue follows.
    std::string text = "WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:" +
                       std::to_string(static_cast<std::int64_t>(std::round(timelineOffset * 90000))) +
                       ",LOCAL:00:00:00.000\n\n";
    for (const auto& cue : cues) {
        // A cue from 5 to 7 goes into both [0, 6) and [6, 12), while one that ends exactly at 6
        // goes into the first alone.
        if (cue.end > slotStart && cue.start < slotEnd) {
            text += vttTimestamp(cue.start) + " --> " + vttTimestamp(cue.end) + "\n" + cue.text + "\n\n";
        }
    }
    return text;
}

}  // namespace velmora
