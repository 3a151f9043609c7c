/*
 * Runs the decide and facts commands on stored probe results and compares what they print with
 * what the library works out in this process from the same fixture. The JSON is read back into the
 * library's own types, so writing and reading each type has to agree as well.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "media/video_decision.h"
#include "media/video_facts.h"
#include "testing/inspect_command.h"
#include "testing/probe_fixtures.h"

namespace velmora {
namespace {

using nlohmann::json;
using test_support::probeFixture;
using test_support::probeFixturePath;
using test_support::runInspect;

TEST(InspectDecide, DecideAndFactsPrintWhatTheLibraryDecides) {
    // The fixture holds only the probe's JSON, so --path supplies the media path, and the library
    // call must be given the same one.
    const auto decided = runInspect({"decide", "--path", "/m/dv.mkv", probeFixturePath("dv_p5_hevc.mkv.json")});
    ASSERT_EQ(decided.status, 0) << decided.output;
    EXPECT_EQ(json::parse(decided.output).get<VideoDecision>(),
              decideVideo(test_support::probeFixtureFacts("dv_p5_hevc.mkv.json", "/m/dv.mkv")));

    const auto facts = runInspect({"facts", "--path", "/m/CLIP.WEBM", probeFixturePath("vp9_odd_rates.webm.json")});
    ASSERT_EQ(facts.status, 0) << facts.output;
    EXPECT_EQ(json::parse(facts.output).get<VideoFacts>(),
              test_support::probeFixtureFacts("vp9_odd_rates.webm.json", "/m/CLIP.WEBM"));

    // Cover art doesn't count as video: the command still prints JSON null, but ends with status
    // 1.
    const auto noVideo = runInspect({"facts", "--path", "/m/song.m4a", probeFixturePath("cover_art_only.m4a.json")});
    EXPECT_EQ(noVideo.status, 1);
    EXPECT_EQ(noVideo.output, "null\n");
}

}  // namespace
}  // namespace velmora
