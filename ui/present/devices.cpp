/*
 * Builds the row for a tracked client, showing its last request path percent-decoded where the
 * result is readable text and as requested otherwise.
 */
#include "ui/present/devices.h"

#include <boost/url/pct_string_view.hpp>
#include <unicode/utf8.h>

namespace velmora::ui {

namespace {

bool isUTF8(const std::string& text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c;
        // U8_NEXT moves i past the sequence it reads and sets c negative when that sequence is
        // ill-formed or cut short.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

}  // namespace

std::string decodedRequestPath(const std::string& path) {
    const auto checked = boost::urls::make_pct_string_view(path);
    if (!checked) return path;
    std::string decoded = checked->decode();
    // "/a%00b" and "/a%FF" both decode without error yet come back as requested.
    if (decoded.find('\0') != std::string::npos || !isUTF8(decoded)) return path;
    return decoded;
}

DeviceRow deviceRow(const ClientTracker::Client& client) {
    const std::string label = client.deviceLabel();
    return {
        .label = label,
        .symbol = label == "Apple TV" ? "appletv.fill" : "desktopcomputer",
        .address = client.address,
        .path = decodedRequestPath(client.lastPath),
    };
}

}  // namespace velmora::ui
