/*
 * Runs the mp4 command on small sample files and checks the JSON it prints for the codec, the
 * segment index and the decode time, then the exit status when a structure, a file or an argument
 * is wrong.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "testing/inspect_command.h"

namespace velmora {
namespace {

// Puts mp4 in front, so the tests name only the subcommand and its arguments.
test_support::InspectRun inspect(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "mp4");
    return test_support::runInspect(arguments);
}

std::string data(const std::string& name) { return std::string(VELMORA_TEST_DATA) + "/mp4/" + name; }

TEST(InspectMP4, PrintsCodecIndexAndDecodeTime) {
    const auto codec = inspect({"codec", data("hevc_hev1.mp4")});
    EXPECT_EQ(codec.status, 0);
    EXPECT_EQ(nlohmann::json::parse(codec.output),
              (nlohmann::json{{"sampleEntry", "hev1"}, {"codec", "hev1.1.6.L30.90"}, {"parameterSets", true}}));

    // The byte ranges count from the given 5000, so the first one starts at 5076. last is
    // inclusive: 5076 to 5587 is 512 bytes. A duration of 10240 at a timescale of 10240 is one
    // second.
    const auto sidx = inspect({"sidx", data("hls_segment1.m4s"), "5000"});
    EXPECT_EQ(sidx.status, 0);
    EXPECT_EQ(nlohmann::json::parse(sidx.output),
              (nlohmann::json{{"timescale", 10240},
                              {"earliestPresentationTime", 10240},
                              {"references", {{{"first", 5076}, {"last", 5587}, {"duration", 10240}}}}}));

    const auto tfdt = inspect({"tfdt", data("hls_segment1.m4s")});
    EXPECT_EQ(tfdt.status, 0);
    EXPECT_EQ(nlohmann::json::parse(tfdt.output), (nlohmann::json{{"baseMediaDecodeTime", 10240}}));
}

// A missing box, a negative offset and a missing file give 1; an unknown subcommand gives 2.
TEST(InspectMP4, AbsentStructuresAndBadArguments) {
    EXPECT_EQ(inspect({"sidx", data("h264.mp4")}).status, 1);
    EXPECT_EQ(inspect({"tfdt", data("hls_init.mp4")}).status, 1);
    EXPECT_EQ(inspect({"sidx", data("hls_segment1.m4s"), "-5"}).status, 1);
    EXPECT_EQ(inspect({"codec", data("missing.mp4")}).status, 1);
    EXPECT_EQ(inspect({"frobnicate"}).status, 2);
}

}  // namespace
}  // namespace velmora
