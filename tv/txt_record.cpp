/*
 * Flattens a map into length-prefixed TXT entries.
 */
#include "tv/txt_record.h"

#include <algorithm>

namespace velmora {

std::vector<std::uint8_t> makeTXTRecord(const std::map<std::string, std::string>& entries) {
    std::vector<std::uint8_t> bytes;
    for (const auto& [key, value] : entries) {
        const std::string entry = key + "=" + value;
        // One length byte counts to 255 at most, so a 300-byte entry is written as 255 and loses
        // its last 45 bytes.
        const size_t length = std::min<size_t>(entry.size(), 255);
        bytes.push_back(static_cast<std::uint8_t>(length));
        bytes.insert(bytes.end(), entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(length));
    }
    return bytes;
}

}  // namespace velmora
