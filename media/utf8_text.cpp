/*
 * Checks bytes for well-formed UTF-8, stepping over ASCII directly and leaving longer sequences to
 * ICU.
 */
#include "media/utf8_text.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace velmora {

bool isValidUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t offset = 0; offset < length;) {
        if (bytes[offset] < 0x80) {
            ++offset;
            continue;
        }
        UChar32 character;
        U8_NEXT(bytes, offset, length, character);
        // U8_NEXT has already advanced offset; a negative character marks an ill-formed sequence.
        if (character < 0) return false;
    }
    return true;
}

}  // namespace velmora
