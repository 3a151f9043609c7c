#include "base/unicode_text.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(UnicodeText, PrefixesNeverSplitACharacter) {
    EXPECT_EQ(prefixWithinBytes("abc", 63), "abc");
    EXPECT_EQ(prefixWithinBytes("ab\u00E9", 3), "ab") << "a two-byte character is not split";
    EXPECT_EQ(prefixCharacters("e\u0301e\u0301x", 2), "e\u0301e\u0301") << "user-perceived characters";
    EXPECT_EQ(prefixCharacters("ab", 5), "ab");
}

}  // namespace
}  // namespace velmora
