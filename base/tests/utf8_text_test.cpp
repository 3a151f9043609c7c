#include "base/utf8_text.h"

#include <gtest/gtest.h>

#include <string_view>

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
    for (const auto& c : cases) EXPECT_EQ(isValidUTF8(c.bytes), c.valid) << c.bytes;
}

}  // namespace
}  // namespace velmora
