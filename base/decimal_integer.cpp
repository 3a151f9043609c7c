/*
 * Parses signed 64-bit decimal text strictly, taking the sign off first and then checking the
 * magnitude against the range for that sign.
 */
#include "base/decimal_integer.h"

#include <charconv>

namespace velmora {

std::optional<std::int64_t> parseDecimalInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Rejects a lone sign and a second one, as in "+-5".
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    // Read the magnitude as unsigned so that the most negative value still fits.
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // Fails on overflow and on anything after the digits, as in "12a".
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr std::uint64_t maximum = static_cast<std::uint64_t>(INT64_MAX);
    if (negative) {
        if (magnitude > maximum + 1) return std::nullopt;
        // 9223372036854775808 doesn't fit the signed type before negation, so its negative is
        // returned as a constant.
        return magnitude == maximum + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > maximum) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

}  // namespace velmora
