/*
 * Walks length-prefixed TXT bytes with a single offset and collects them into a map, repairing the
 * text of an entry before it is split into key and value.
 */
#include "tv/txt_map.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/utf8_text.h"

namespace velmora {
namespace {

std::string lowercased(const std::string& text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    // The root locale keeps keys independent of the user's language; under Turkish rules "ID"
    // would not become "id".
    unicode.toLower(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

}  // namespace

std::map<std::string, std::string> parseTXTRecord(std::span<const std::uint8_t> bytes) {
    std::map<std::string, std::string> entries;
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const std::size_t length = bytes[offset++];
        if (length == 0) continue;
        // Comparing with the bytes left cannot overflow: length 5 with 2 bytes left stops here,
        // keeping earlier entries.
        if (length > bytes.size() - offset) break;
        const std::string entry =
            repairedUTF8(std::string_view(reinterpret_cast<const char*>(bytes.data() + offset), length));
        offset += length;
        const auto equals = entry.find('=');
        const std::string key = lowercased(entry.substr(0, equals));
        entries[key] = equals == std::string::npos ? std::string() : entry.substr(equals + 1);
    }
    return entries;
}

}  // namespace velmora
