#include "base/unicode_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

TEST(UnicodeText, PrefixesNeverSplitACharacter) {
    EXPECT_EQ(prefixWithinBytes("abc", 63), "abc");
    EXPECT_EQ(prefixWithinBytes("ab\u00E9", 3), "ab") << "a two-byte character is not split";
    EXPECT_EQ(prefixCharacters("e\u0301e\u0301x", 2), "e\u0301e\u0301") << "user-perceived characters";
    EXPECT_EQ(prefixCharacters("ab", 5), "ab");
}

TEST(UnicodeText, SortKeysSharingABufferAreTheKeysMadeAlone) {
    std::string expanding;  // each character expands to many collation elements: the key outgrows its first room
    for (int i = 0; i < 100; ++i) expanding += "\uFDFA";
    const std::vector<std::string> names = {"film 10.mkv",   "",        "Film 9.mkv", "\xff\xfe not UTF-8",
                                            "\u00e9t\u00e9", expanding, "x"};
    std::string keys = "left before";
    for (const auto& name : names) {
        const std::size_t start = keys.size();
        const std::size_t size = appendStandardSortKey(keys, name);
        EXPECT_EQ(keys.size(), start + size) << name;
        EXPECT_EQ(keys.substr(start), standardSortKey(name)) << name;
    }
    EXPECT_TRUE(keys.starts_with("left before"));
    EXPECT_LT(standardSortKey("Film 9.mkv"), standardSortKey("film 10.mkv")) << "numbers by value, case aside";
}

}  // namespace
}  // namespace velmora
