#include "media/media_summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace velmora {
namespace {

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

}  // namespace
}  // namespace velmora
