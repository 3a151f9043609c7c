/*
 * Checks cutting, sort keys and display order of names, with the expected results written out or
 * made a second way. The order under a C locale needs a fresh process, because ICU settles its
 * default locale once. So one test starts this same binary again with a changed environment, and
 * an environment variable tells the child to run the test that is otherwise skipped.
 */
#include "base/unicode_text.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/process_runner.h"
#include "testing/run_awaitable.h"

namespace velmora {
namespace {

TEST(UnicodeText, PrefixesNeverSplitACharacter) {
    EXPECT_EQ(prefixWithinBytes("abc", 63), "abc");
    // The text is four bytes long. A cut at 3 would fall between the two bytes of the last
    // character, so the whole character goes.
    EXPECT_EQ(prefixWithinBytes("ab\u00E9", 3), "ab") << "a two-byte character is not split";
    // Each e is followed by a combining accent: two characters here are four code points and six
    // bytes.
    EXPECT_EQ(prefixCharacters("e\u0301e\u0301x", 2), "e\u0301e\u0301") << "user-perceived characters";
    EXPECT_EQ(prefixCharacters("ab", 5), "ab");
}

TEST(UnicodeText, SortKeysSharingABufferAreTheKeysMadeAlone) {
    std::string expanding;  // each character expands to many collation elements: the key outgrows its first room
    // Each of these characters takes three bytes, so the text has 300 bytes and the first room for
    // its key is 1200.
    for (int i = 0; i < 100; ++i) expanding += "\uFDFA";
    const std::vector<std::string> names = {"film 10.mkv",   "",        "Film 9.mkv", "\xff\xfe not UTF-8",
                                            "\u00e9t\u00e9", expanding, "x"};
    // Text already in the buffer shows that appending, and any resizing it needs, leaves earlier
    // bytes as they were.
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

TEST(UnicodeText, CAndPOSIXLocalesOrderNamesByTheRootOrder) {
    const struct {
        const char* defaultLocale;
        const char* ordersBy;
    } cases[] = {
        {"en_US_POSIX", ""},  // what ICU makes of LANG=C, C.UTF-8, POSIX and no LANG at all
        {"en_US", "en_US"},  {"de_DE", "de_DE"}, {"sv_SE", "sv_SE"}, {"", ""},
    };
    for (const auto& row : cases)
        EXPECT_EQ(displayCollationLocale(row.defaultLocale), row.ordersBy) << row.defaultLocale;
}

// Plain byte order would differ: it puts "TV 10" before "TV 2" and the accented name last, after
// "zed".
const std::vector<std::string> namesInDisplayOrder{"Alpha", "beta", "\u00E9mile", "Gamma", "TV 2", "TV 10", "zed"};

// Runs in a child of the next test, whose environment names the C locale: ICU reads it once per process.
TEST(UnicodeTextUnderTheCLocale, NamesSortAsPeopleReadThem) {
    if (!std::getenv("VELMORA_COLLATION_CHILD")) GTEST_SKIP() << "runs as a child of the next test";
    // Proves that the child really got the POSIX locale. Under another one the sorts below could
    // pass without testing the fallback to the root order.
    ASSERT_STREQ(icu::Locale::getDefault().getVariant(), "POSIX") << icu::Locale::getDefault().getName();
    const std::vector<std::string> shuffled{"zed", "TV 10", "Gamma", "beta", "\u00E9mile", "TV 2", "Alpha"};
    auto names = shuffled;
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return compareForDisplay(a, b) < 0; });
    EXPECT_EQ(names, namesInDisplayOrder);
    names = shuffled;
    std::sort(names.begin(), names.end(),
              [](const auto& a, const auto& b) { return standardSortKey(a) < standardSortKey(b); });
    EXPECT_EQ(names, namesInDisplayOrder) << "file names sort the same way";
}

TEST(UnicodeText, UnderLANGCNamesSortAsPeopleReadThem) {
    // On Linux this link names the running executable, so the child is the same build of the
    // tests.
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    for (const char* locale : {"LANG=C", "LANG=C.UTF-8", "LANG=POSIX", "LC_ALL=C"}) {
        SCOPED_TRACE(locale);
        // LC_ALL outranks LC_MESSAGES, which outranks LANG. All three are unset first, or an
        // inherited one could hide the locale under test.
        const auto run = test_support::runAwaitable(ProcessRunner::runTool(
            "/usr/bin/env", {"-u", "LC_ALL", "-u", "LC_MESSAGES", "-u", "LANG", locale, "VELMORA_COLLATION_CHILD=1",
                             self.string(), "--gtest_filter=UnicodeTextUnderTheCLocale.*"}));
        EXPECT_EQ(run.status, 0) << run.stdoutBytes;
        // Exit status 0 is not enough: a skipped test, or a filter that matches nothing, ends with
        // 0 too.
        EXPECT_NE(run.stdoutBytes.find("[  PASSED  ] 1 test."), std::string::npos) << run.stdoutBytes;
        EXPECT_EQ(run.stdoutBytes.find("SKIPPED"), std::string::npos) << run.stdoutBytes;
    }
}

}  // namespace
}  // namespace velmora
