#include "base/ascii_case.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(AsciiCase, ComparesIgnoringTheCaseOfAsciiLettersOnly) {
    struct Case {
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    const Case cases[] = {
        {"Content-Length", "content-length", true},
        {"HEAD", "head", true},
        {"", "", true},
        {"Host", "Hos", false},
        {"Host", "Hosts", false},
        {"[", "{", false},  // '[' + 32 is '{': only letters fold
        {"@", "`", false},
        {"\xc3\x84", "\xc3\xa4", false},  // Ä and ä are not ASCII
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.a) + " / " + std::string(test.b));
        EXPECT_EQ(asciiEqualsIgnoringCase(test.a, test.b), test.equal);
        EXPECT_EQ(asciiEqualsIgnoringCase(test.b, test.a), test.equal);
    }
    EXPECT_TRUE(asciiStartsWithIgnoringCase("HTTP://host/", "http://"));
    EXPECT_TRUE(asciiStartsWithIgnoringCase("bytes=0-1", "BYTES="));
    EXPECT_FALSE(asciiStartsWithIgnoringCase("http:/", "http://"));
    EXPECT_FALSE(asciiStartsWithIgnoringCase("https://", "http://"));
}

}  // namespace
}  // namespace velmora
