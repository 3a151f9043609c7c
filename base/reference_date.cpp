/*
 * Formats seconds as decimal text without an exponent.
 */
#include "base/reference_date.h"

#include <charconv>
#include <system_error>

namespace velmora {

std::string secondsText(double seconds) {
    // The largest double has 309 digits before the point, so 512 characters leave room.
    char buffer[512];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    std::string text(buffer, error == std::errc() ? end : buffer);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

}  // namespace velmora
