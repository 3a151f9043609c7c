/*
 * Exercises decideVideo from start to finish: facts, written by hand or read from probe fixtures,
 * walk the rule table, and the trace, verdict, notes and final facts are compared. A rule can
 * change the facts and send the walk round again, so applyHeaderEdit is also called directly to
 * check each kind of change in isolation. The rest covers the readable trace and the JSON form,
 * which must survive a round trip for a playable and a refused file.
 */
#include "media/video_decision.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "testing/probe_fixtures.h"

namespace velmora {
namespace {

using nlohmann::json;
using Container = VideoFacts::Container;
using Transfer = VideoFacts::Transfer;
using enum RuleID;

using test_support::probeFixture;
using test_support::probeFixturePath;

// Container and display name are set together; a container other than MP4 is labelled MKV here.
// Main 10 and the 10-bit pixel format both state the depth, so PQ and HLG cases do not set off the
// unknown-depth note.
VideoFacts hevc(std::optional<std::string> tag, Transfer transfer, Container container = Container::mp4) {
    VideoFacts f;
    f.container = container;
    f.containerName = container == Container::mp4 ? "MP4" : "MKV";
    f.codecName = "hevc";
    f.codecTag = std::move(tag);
    f.profile = "Main 10";
    f.pixFmt = "yuv420p10le";
    f.width = 3840;
    f.height = 2160;
    f.fps = 24;
    f.transfer = transfer;
    return f;
}

template <typename Edit>
VideoFacts edited(VideoFacts facts, Edit edit) {
    edit(facts);
    return facts;
}

// Expected steps go through the same formatter as the real decision, so a mismatch prints as two
// readable strings. The other members stay empty because they do not affect the trace.
std::string trace(const std::vector<RuleID>& steps) { return decisionTrace(VideoDecision{steps, {}, {}, {}}); }

// Notes are compared word for word, so a change of wording in the rules has to be made here too.
const std::string bitDepthNote = "bit_depth_unknown: HEVC flagged PQ/HLG without profile or pix_fmt.";
const std::string lcevcNote = "LCEVC enhancement is not applied; classifying the base stream.";

// Beyond path and verdict, each case states what the facts look like when the walk stops. The MKV
// profile 5 file shows a full chain: the remux tags it hev1, p5_other_fourcc changes that to dvh1,
// and p5_dvh1 accepts it, leaving an MP4 container and a dvh1 tag.
TEST(DecisionEngine, walksTheTable) {
    const struct {
        std::string name;
        VideoFacts facts;
        std::vector<RuleID> steps;
        std::optional<PlaysAs> playsAs;
        std::vector<std::string> notes;
        Container finalContainer;
        std::optional<std::string> finalTag;
    } cases[] = {
        {"Dolby Vision P5 in MKV",
         test_support::probeFixtureFacts("dv_p5_hevc.mkv.json", "/m/dv.mkv"),
         {non_mp4_container, p5_other_fourcc, p5_dvh1},
         PlaysAs::dolbyVision5,
         {},
         Container::mp4,
         "dvh1"},
        {"HDR10 hev1 in MP4",
         hevc("hev1", Transfer::pq),
         {hdr10_hev1, hdr10},
         PlaysAs::hdr10,
         {},
         Container::mp4,
         "hvc1"},
        {"HDR10 in MKV, captured",
         test_support::probeFixtureFacts("captured_hevc_pq10.mkv.json", "/m/clip.mkv"),
         {non_mp4_container, hdr10_hev1, hdr10},
         PlaysAs::hdr10,
         {},
         Container::mp4,
         "hvc1"},
        {"dvhe without a record",
         test_support::probeFixtureFacts("dvhe_without_record.mp4.json", "/m/dv.mp4"),
         {dv_fourcc_without_record, hdr10_hev1, hdr10},
         PlaysAs::hdr10,
         {},
         Container::mp4,
         "hvc1"},
        {"AV1 in MKV",
         edited(hevc(std::nullopt, Transfer::sdr, Container::mkv), [](auto& f) { f.codecName = "av1"; }),
         {non_mp4_container, av1_any},
         {},
         {},
         Container::mp4,
         std::nullopt},
        {"HEVC PQ in MPEG-TS without depth",
         test_support::probeFixtureFacts("hevc_pq_no_depth.ts.json", "/m/tv.ts"),
         {non_mp4_container, other_video_codec},
         {},
         {bitDepthNote},
         Container::mp4,
         "hev1"},
        {"HEVC SDR in MPEG-TS without depth",
         edited(test_support::probeFixtureFacts("hevc_pq_no_depth.ts.json", "/m/tv.ts"),
                [](auto& f) { f.transfer = Transfer::sdr; }),
         {non_mp4_container, sdr_hev1, sdr_hevc_or_avc},
         PlaysAs::sdr,
         {},
         Container::mp4,
         "hvc1"},
        // The note fires once although the retag restarts the walk.
        {"LCEVC over HEVC SDR hev1",
         edited(hevc("hev1", Transfer::sdr), [](auto& f) { f.hasLCEVC = true; }),
         {lcevc, sdr_hev1, sdr_hevc_or_avc},
         PlaysAs::sdr,
         {lcevcNote},
         Container::mp4,
         "hvc1"},
        {"LCEVC in MKV",
         edited(hevc(std::nullopt, Transfer::pq, Container::mkv), [](auto& f) { f.hasLCEVC = true; }),
         {non_mp4_container, lcevc, hdr10_hev1, hdr10},
         PlaysAs::hdr10,
         {lcevcNote},
         Container::mp4,
         "hvc1"},
        {"P8.1 hev1 from the last record",
         test_support::probeFixtureFacts("dv_p8_two_records.mp4.json", "/m/dv8.mp4"),
         {p8_ccid1_hev1, p8_ccid1_hvc1},
         PlaysAs::hdr10WithDV81,
         {},
         Container::mp4,
         "hvc1"},
        // With an RPU profile the restore rebuilds the record and keeps the Dolby Vision code.
        {"dvh1 restored from a P8 RPU",
         edited(hevc("dvh1", Transfer::pq), [](auto& f) { f.rpuProfile = 8; }),
         {dv_fourcc_without_record, p8_dv_fourcc, p8_ccid1_hvc1},
         PlaysAs::hdr10WithDV81,
         {},
         Container::mp4,
         "hvc1"},
        {"dvhe restored from a P5 RPU",
         edited(hevc("dvhe", Transfer::pq), [](auto& f) { f.rpuProfile = 5; }),
         {dv_fourcc_without_record, p5_dvhe, p5_dvh1},
         PlaysAs::dolbyVision5,
         {},
         Container::mp4,
         "dvh1"},
        // The remux decision re-runs such a file on its base layer alone.
        {"P8 with compatibility 6",
         edited(hevc("hvc1", Transfer::pq),
                [](auto& f) {
                    // Compatibility 6 matches none of the profile 8 rows. Although the picture is
                    // 10-bit PQ, the record keeps it from the hdr10 row, so the walk ends at
                    // other_video_codec.
                    f.dolbyVision = VideoFacts::DolbyVision{8, 6, 6, false};
                }),
         {other_video_codec},
         {},
         {},
         Container::mp4,
         "hvc1"},
        {"HDR10+ by brand",
         test_support::probeFixtureFacts("hdr10plus_brand.mp4.json", "/m/plus.mp4"),
         {hdr10plus},
         PlaysAs::hdr10Plus,
         {},
         Container::mp4,
         "hvc1"},
        {"8K HLG",
         test_support::probeFixtureFacts("hevc_8k.mp4.json", "/m/8k.mp4"),
         {over_ceiling},
         {},
         {},
         Container::mp4,
         "hvc1"},
        {"VVC in MKV",
         test_support::probeFixtureFacts("vvc.mkv.json", "/m/vvc.mkv"),
         {non_mp4_container, vvc},
         {},
         {},
         Container::mp4,
         std::nullopt},
        {"Multiview HEVC",
         test_support::probeFixtureFacts("multiview_hevc.mp4.json", "/m/spatial.mp4"),
         {hevc_outside_main},
         {},
         {},
         Container::mp4,
         "hvc1"},
        {"VP9 in WebM",
         test_support::probeFixtureFacts("vp9_odd_rates.webm.json", "/m/clip.webm"),
         {non_mp4_container, vp9_any},
         {},
         {},
         Container::mp4,
         std::nullopt},
        {"H.264 and AAC, captured",
         test_support::probeFixtureFacts("captured_h264_aac.mp4.json", "/m/clip.mp4"),
         {sdr_hevc_or_avc},
         PlaysAs::sdr,
         {},
         Container::mp4,
         "avc1"},
        {"H.264 avc3 behind cover art",
         test_support::probeFixtureFacts("cover_art_first.m4v.json", "/m/ep.m4v"),
         {avc3_to_avc1, sdr_hevc_or_avc},
         PlaysAs::sdr,
         {},
         Container::mp4,
         "avc1"},
        {"MPEG-4 Simple in MP4",
         test_support::probeFixtureFacts("mpeg4_simple.mp4.json", "/m/old.mp4"),
         {mpeg4_part2_in_cap},
         PlaysAs::mpeg4Part2Simple,
         {},
         Container::mp4,
         "mp4v"},
        {"Xvid in AVI",
         test_support::probeFixtureFacts("xvid.avi.json", "/m/old.avi"),
         {non_mp4_container, mpeg4_part2_outside_cap},
         {},
         {},
         Container::mp4,
         std::nullopt},
    };
    for (const auto& c : cases) {
        const VideoDecision decision = decideVideo(c.facts);
        EXPECT_EQ(decisionTrace(decision), trace(c.steps)) << c.name;
        EXPECT_EQ(decision.playsAs, c.playsAs) << c.name;
        EXPECT_EQ(decision.notes, c.notes) << c.name;
        EXPECT_EQ(decision.facts.container, c.finalContainer) << c.name;
        // This is the tag after the edits. HEVC and H.264 get one from the remux even when the
        // source had none, while the AV1, VP9, VVC and Xvid cases end without a tag.
        EXPECT_EQ(decision.facts.codecTag, c.finalTag) << c.name;
        // The container name keeps describing the source: an MKV file still says so after its
        // container field has become mp4.
        EXPECT_EQ(decision.facts.containerName, c.facts.containerName) << c.name;
    }
}

// The source has no record, just a dvh1 tag and an RPU profile of 8, so the record has to be
// derived. HLG yields compatibility 4, where PQ yields 1, as the restore case further down shows.
// The dvh1 tag is kept, so p8_dv_fourcc still has to retag the file before p8_ccid4_hvc1 accepts
// it.
TEST(DecisionEngine, restoredRecordComesFromTheRPU) {
    const VideoDecision decision = decideVideo(edited(hevc("dvh1", Transfer::hlg), [](auto& f) { f.rpuProfile = 8; }));
    EXPECT_EQ(decision.facts.dolbyVision, (VideoFacts::DolbyVision{8, 6, 4, false}));
    EXPECT_EQ(decisionTrace(decision), trace({dv_fourcc_without_record, p8_dv_fourcc, p8_ccid4_hvc1}));
}

// Each edit is tested as a plain function on facts, without the rule walk. Whole structs are
// compared, so fields that an edit must leave alone are covered too.
TEST(DecisionEngine, applyHeaderEdit) {
    const VideoFacts mkvHEVC = hevc(std::nullopt, Transfer::sdr, Container::mkv);
    const auto tagged = [](std::optional<std::string> tag) { return hevc(std::move(tag), Transfer::pq); };
    const VideoFacts::DolbyVision record{8, 6, 1, false};
    const struct {
        std::string name;
        HeaderEdit edit;
        VideoFacts facts;
        VideoFacts expected;
    } cases[] = {
        {"sample entry", HeaderEdit::sampleEntry("hvc1"), tagged("hev1"), tagged("hvc1")},
        {"sample entry on no tag", HeaderEdit::sampleEntry("avc1"), tagged(std::nullopt), tagged("avc1")},
        {"remux HEVC", HeaderEdit::remuxToMP4(), mkvHEVC,
         edited(mkvHEVC,
                [](auto& f) {
                    f.container = Container::mp4;
                    // hev1 is written whatever tag was there: the next case turns an existing hvc1
                    // into hev1 as well. That is why remuxed HEVC goes through a retag rule before
                    // a playable verdict.
                    f.codecTag = "hev1";
                })},
        {"remux tagged HEVC", HeaderEdit::remuxToMP4(), tagged("hvc1"), tagged("hev1")},
        {"remux H.264", HeaderEdit::remuxToMP4(), edited(mkvHEVC, [](auto& f) { f.codecName = "h264"; }),
         edited(mkvHEVC,
                [](auto& f) {
                    f.codecName = "h264";
                    f.container = Container::mp4;
                    f.codecTag = "avc3";
                })},
        {"remux VP9 from WebM", HeaderEdit::remuxToMP4(),
         edited(mkvHEVC,
                [](auto& f) {
                    f.codecName = "vp9";
                    f.container = Container::webm;
                }),
         edited(mkvHEVC,
                [](auto& f) {
                    // VP9 gets the new container and no tag; in these cases the remux assigns tags
                    // to HEVC and H.264 alone.
                    f.codecName = "vp9";
                    f.container = Container::mp4;
                })},
        {"remux keeps another codec's tag", HeaderEdit::remuxToMP4(),
         edited(mkvHEVC,
                [](auto& f) {
                    f.codecName = "mpeg4";
                    f.codecTag = "XVID";
                    f.container = Container::other;
                }),
         edited(mkvHEVC,
                [](auto& f) {
                    // The XVID tag survives the remux, so later rules still see the source's own
                    // code.
                    f.codecName = "mpeg4";
                    f.codecTag = "XVID";
                    f.container = Container::mp4;
                })},
        {"drop dvh1", HeaderEdit::dropDolbyVisionFourCC(), tagged("dvh1"), tagged("hvc1")},
        {"drop dvhe", HeaderEdit::dropDolbyVisionFourCC(), tagged("dvhe"), tagged("hev1")},
        {"drop dva1", HeaderEdit::dropDolbyVisionFourCC(), tagged("dva1"), tagged("avc1")},
        {"drop dvav", HeaderEdit::dropDolbyVisionFourCC(), tagged("dvav"), tagged("avc3")},
        {"drop leaves hvc1", HeaderEdit::dropDolbyVisionFourCC(), tagged("hvc1"), tagged("hvc1")},
        {"drop leaves no tag", HeaderEdit::dropDolbyVisionFourCC(), tagged(std::nullopt), tagged(std::nullopt)},
        {"drop keeps the record", HeaderEdit::dropDolbyVisionFourCC(),
         edited(tagged("dvh1"), [&](auto& f) { f.dolbyVision = record; }),
         edited(tagged("hvc1"), [&](auto& f) { f.dolbyVision = record; })},
        {"restore without RPU drops", HeaderEdit::restoreRecordOrDropFourCC(), tagged("dvav"), tagged("avc3")},
        {"restore with RPU", HeaderEdit::restoreRecordOrDropFourCC(),
         edited(tagged("dvh1"), [](auto& f) { f.rpuProfile = 8; }),
         edited(tagged("dvh1"),
                [&](auto& f) {
                    // With an RPU profile the edit adds a record and leaves dvh1 in place; without
                    // one, as in the case above, it falls back to swapping the tag. PQ facts give
                    // the compatibility 1 held in record.
                    f.rpuProfile = 8;
                    f.dolbyVision = record;
                })},
    };
    for (const auto& c : cases) EXPECT_EQ(applyHeaderEdit(c.edit, c.facts), c.expected) << c.name;
}

TEST(DecisionEngine, trace) {
    // The separator is a right arrow with a space on each side, spelt as UTF-8 bytes so that the
    // test does not depend on the source file's encoding. A single step has no separator, and no
    // steps give an empty string.
    EXPECT_EQ(trace({non_mp4_container, sdr_hev1, sdr_hevc_or_avc}),
              "non_mp4_container \xE2\x86\x92 sdr_hev1 \xE2\x86\x92 sdr_hevc_or_avc");
    EXPECT_EQ(trace({over_ceiling}), "over_ceiling");
    EXPECT_EQ(trace({}), "");
}

TEST(DecisionEngine, jsonForm) {
    const VideoDecision playing = decideVideo(hevc("hev1", Transfer::pq));
    const json encoded = playing;
    EXPECT_EQ(encoded.at("steps"), json({"hdr10_hev1", "hdr10"}));
    EXPECT_EQ(encoded.at("playsAs"), "HDR10");
    // An empty note list is still written as an array, unlike playsAs, which is left out when
    // there is no verdict.
    EXPECT_EQ(encoded.at("notes"), json::array());
    // The encoded facts are those after the retag, hence hvc1 for a file that came in as hev1.
    EXPECT_EQ(encoded.at("facts").at("codecTag"), "hvc1");
    EXPECT_EQ(encoded.get<VideoDecision>(), playing);

    const VideoDecision refused = decideVideo(test_support::probeFixtureFacts("hevc_pq_no_depth.ts.json", "/m/tv.ts"));
    const json refusedJSON = refused;
    EXPECT_FALSE(refusedJSON.contains("playsAs"));
    EXPECT_EQ(refusedJSON.at("notes"), json({bitDepthNote}));
    // Reading back without the playsAs key must give an empty optional and not an error, or a
    // refused decision could not be restored.
    EXPECT_EQ(refusedJSON.get<VideoDecision>(), refused);
}

}  // namespace
}  // namespace velmora
