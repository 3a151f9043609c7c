/*
 * Runs the verdict and summary subcommands on stored probe results and compares what they print.
 * The verdict output is parsed and checked field by field or as a whole object, while the summary
 * is compared as raw text.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "media/probe_outcome.h"
#include "testing/inspect_command.h"
#include "testing/probe_fixtures.h"

namespace velmora {
namespace {

using nlohmann::json;
using test_support::probeFixturePath;

// Drops the exit status, so a failing run shows up only through its output.
std::string inspectOutput(const std::vector<std::string>& arguments) {
    return test_support::runInspect(arguments).output;
}

TEST(InspectVerdict, PrintsVerdictTextTraceAndNotes) {
    const json refused =
        json::parse(inspectOutput({"verdict", "--path", "/v/a.ts", probeFixturePath("hevc_pq_no_depth.ts.json")}));
    EXPECT_EQ(refused["verdict"], "transcode");
    EXPECT_EQ(refused["trace"], "non_mp4_container \u2192 other_video_codec");
    EXPECT_EQ(refused["notes"], json::array({"bit_depth_unknown: HEVC flagged PQ/HLG without profile or pix_fmt."}));

    const json audio =
        json::parse(inspectOutput({"verdict", "--path", "a.m4a", probeFixturePath("cover_art_only.m4a.json")}));
    EXPECT_EQ(
        audio,
        json({{"verdict", "direct"}, {"text", audioOnlyVerdictText}, {"trace", nullptr}, {"notes", json::array()}}));

    // Raw comparison, so the closing newline is part of what is checked.
    EXPECT_EQ(inspectOutput({"summary", probeFixturePath("captured_hevc_hvc1_sdr.mp4.json")}),
              "HEVC \u00B7 320\u00D7240\n");
}

}  // namespace
}  // namespace velmora
