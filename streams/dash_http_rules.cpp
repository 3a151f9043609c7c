/*
 * Refuses HTTP answers outside the success range and cuts a whole-file answer down to the byte
 * range that was asked for.
 */
#include "streams/dash_http_rules.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "streams/dash_url.h"

namespace velmora {

void checkHTTPStatus(int status, std::string_view url) {
    if (status >= 200 && status <= 299) return;
    throw DASHManifest::Failure::unsupported("The server answered HTTP " + std::to_string(status) + " for " +
                                             urlLastPathComponent(url) + ".");
}

std::string rangeOfAnswer(int status, std::string body, const std::optional<DASHByteRange>& range,
                          std::string_view url) {
    if (!range || status != 200) return body;
    const auto size = static_cast<std::int64_t>(body.size());
    // A last byte at the largest value means "to the end"; adding 1 would overflow.
    const std::int64_t end =
        range->last == std::numeric_limits<std::int64_t>::max() ? size : std::min(range->last + 1, size);
    // A body that ends inside the range is cut short, not refused: for bytes 100 to 199, a
    // 150-byte body gives end 150 and returns 50 bytes, while a 100-byte body gives end 100 and
    // throws.
    if (range->first < 0 || range->first >= end)
        throw DASHManifest::Failure::unsupported(urlLastPathComponent(url) + " is shorter than its index says.");
    return body.substr(static_cast<std::size_t>(range->first), static_cast<std::size_t>(end - range->first));
}

}  // namespace velmora
