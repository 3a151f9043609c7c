/*
 * Trims and reads short texts. The trimming functions return views into the caller's characters,
 * so a result must not outlive the text it came from.
 */
#include "streams/dash_text.h"

#include <charconv>
#include <cmath>

namespace velmora {

std::string_view trimSpacesAndTabs(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::string_view trimWhiteSpace(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\v\f";
    while (!text.empty() && space.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
    while (!text.empty() && space.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
    return text;
}

std::optional<double> wholeDouble(std::string_view text) {
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it can't use: `12px` reads as 12 with `end` at the
    // `p`, and is refused here. `inf` and `nan` read whole, so only the finite check stops them.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string firstNonEmptyPiece(std::string_view text, char separator) {
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) return std::string(text.substr(start, end - start));
        // Steps over the separator: in `//a` the pieces start at 0, 1 and 2, and the third is `a`.
        // After the last piece this passes the size and ends the loop.
        start = end + 1;
    }
    return {};
}

}  // namespace velmora
