/*
 * Strips unwanted characters from both ends of UTF-8 text, one whole code point at a time, with a
 * predicate deciding what goes. The result is a view into the caller's text, so that text must
 * outlive it.
 */
#include "tv/form_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace velmora {
namespace {

// Tab is a control character in Unicode, not a space separator, so it needs its own test.
bool isWhiteSpace(UChar32 character) { return character == '\t' || u_charType(character) == U_SPACE_SEPARATOR; }

bool isLineBreak(UChar32 character) {
    return (character >= 0x0A && character <= 0x0D) || character == 0x85 || character == 0x2028 || character == 0x2029;
}

// Invalid UTF-8 reads as a negative code point, which is neither.
template <typename Predicate>
std::string_view trimmed(std::string_view text, Predicate drop) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 character;
        U8_NEXT(bytes, next, length, character);
        if (!drop(character)) break;
        start = next;
    }
    // The backward scan stops at start, so text that is dropped entirely gives an empty view. For
    // "\t Tokyo \n" start is 2; dropping line breaks too moves end from 9 to 7 and leaves "Tokyo",
    // while white space alone leaves "Tokyo \n".
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 character;
        U8_PREV(bytes, start, previous, character);
        if (!drop(character)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace

std::string_view trimmedWhiteSpace(std::string_view text) { return trimmed(text, isWhiteSpace); }

std::string_view trimmedWhiteSpaceAndLineBreaks(std::string_view text) {
    return trimmed(text, [](UChar32 character) { return isWhiteSpace(character) || isLineBreak(character); });
}

}  // namespace velmora
