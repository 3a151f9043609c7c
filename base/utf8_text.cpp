/*
 * Walks text with ICU's U8_NEXT, which moves the offset past one character or one ill-formed
 * sequence and gives a negative code point for the latter. The check stops there; the repair
 * substitutes and goes on.
 */
#include "base/utf8_text.h"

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
        if (character < 0) return false;
    }
    return true;
}

std::string repairedUTF8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto end = static_cast<std::int32_t>(bytes.size());
    std::string text;
    text.reserve(bytes.size());
    std::int32_t offset = 0;
    while (offset < end) {
        const std::int32_t start = offset;
        UChar32 character;
        U8_NEXT(data, offset, end, character);
        if (character < 0) {
            text += "\xEF\xBF\xBD";
        } else {
            // Copies the original bytes of the character just read, so valid text comes out
            // unchanged: "a", 0xFF, "b" becomes "a", U+FFFD, "b".
            text.append(bytes.data() + start, static_cast<std::size_t>(offset - start));
        }
    }
    return text;
}

std::string decodeCString(std::span<const char> buffer) {
    const std::string_view bytes(buffer.data(), buffer.size());
    // Without a NUL, find gives npos and substr keeps the whole buffer.
    return repairedUTF8(bytes.substr(0, bytes.find('\0')));
}

}  // namespace velmora
