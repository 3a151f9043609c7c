#include "base/support_folders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(FormatDuration, Table) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "0:00"},
        {-0.0, "0:00"},
        {59.9, "0:59"},
        {61, "1:01"},
        {3599, "59:59"},
        {3600, "1:00:00"},
        {25 * 3600 + 61, "25:01:01"},
        {-1, "\u2013:\u2013\u2013"},
        {std::numeric_limits<double>::infinity(), "\u2013:\u2013\u2013"},
        {std::nan(""), "\u2013:\u2013\u2013"},
        {1e300, "\u2013:\u2013\u2013"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(formatDuration(seconds), text) << seconds;
}

TEST(DecodeCString, Table) {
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
    for (const auto& [buffer, text] : cases) EXPECT_EQ(decodeCString(std::span(buffer.data(), buffer.size())), text);
}

TEST(DirectorySize, CountsRegularFilesOnDiskIncludingHiddenOnes) {
    const fs::path root = fs::temp_directory_path() / ("dirsize-" + std::to_string(::getpid()));
    fs::remove_all(root);
    EXPECT_EQ(directorySize(root), 0) << "a missing folder";
    fs::create_directories(root / "sub");
    EXPECT_EQ(directorySize(root), 0) << "an empty folder";
    std::ofstream(root / "sub" / ".hidden") << std::string(10000, 'x');
    const std::int64_t hidden = directorySize(root);
    EXPECT_GE(hidden, 10000);
    const fs::path outside = fs::temp_directory_path() / ("dirsize-big-" + std::to_string(::getpid()));
    std::ofstream(outside) << std::string(1 << 20, 'y');
    fs::create_symlink(outside, root / "link");
    EXPECT_EQ(directorySize(root), hidden) << "a link adds nothing";
    fs::remove(outside);
    fs::remove_all(root);
}

}  // namespace
}  // namespace velmora
