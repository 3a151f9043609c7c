/*
 * Runs tables of byte strings through the UTF-8 check and the C string decoder, with malformed,
 * cut-off and unterminated input among them.
 */
#include "base/utf8_text.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {
namespace {

TEST(Utf8Text, AcceptsWellFormedTextOnly) {
    const struct {
        std::string_view bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii.mkv", true},
        {"Caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x8E\xAC", true},
        {"bad \xFF", false},
        {"\x80 stray continuation", false},
        {"cut \xE2\x86", false},
        {"overlong \xC0\x80", false},
        {"surrogate \xED\xA0\x80", false},
        {"beyond U+10FFFF \xF4\x90\x80\x80", false},
    };
    // The valid rows include characters of two, three and four bytes.
    for (const auto& c : cases) EXPECT_EQ(isValidUTF8(c.bytes), c.valid) << c.bytes;
}

TEST(DecodeCString, Table) {
    // The explicit lengths keep the bytes after an embedded zero, which a plain literal would
    // lose. The literal with 0xFF is split because the b after it would be read as another hex
    // digit.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string("host\0junk", 9), "host"},
        {"no terminator", "no terminator"},
        {std::string("\0abc", 4), ""},
        {std::string("a\xFF"
                     "b\0",
                     4),
         "a\uFFFDb"},
        {"caf\xC3\xA9", "caf\u00E9"},
    };
    // The span ends with the text, so a buffer without a zero must be read exactly to its end.
    for (const auto& [buffer, text] : cases) EXPECT_EQ(decodeCString(std::span(buffer.data(), buffer.size())), text);
}

}  // namespace
}  // namespace velmora
