/*
 * Checks that locate-tools finds the ffmpeg installed on the system and reports its folder,
 * version and encoders.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>
#include <string>

#include "testing/inspect_command.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(InspectLocateTools, FindsTheInstalledFFmpeg) {
    // The expected folder holds only if the copy in /usr/bin is the one found, so the test is
    // skipped when there is none or when /usr/local/bin has one too.
    if (!fs::exists("/usr/bin/ffmpeg") || fs::exists("/usr/local/bin/ffmpeg")) GTEST_SKIP() << "no Debian ffmpeg";
    const auto output = test_support::runInspect({"locate-tools"});
    ASSERT_EQ(output.status, 0);
    const auto json = nlohmann::json::parse(output.output);
    EXPECT_EQ(json.at("folder"), "/usr/bin");
    EXPECT_EQ(json.at("isBundled"), false);
    EXPECT_NE(json.at("version"), "unknown");
    EXPECT_TRUE(json.at("encoders").get<std::set<std::string>>().contains("libx264"));
}

}  // namespace
}  // namespace velmora
