/*
 * Pins the video rule table from two sides: the spelling and order of its identifiers, and the
 * walk that concrete file facts take through it. Small builders make VideoFacts for a baseline,
 * and cases edit a copy so that one detail decides the outcome. The case list is built once and
 * shared by three tests: one runs decideVideo and compares trace and verdict, one checks that the
 * rows are covered, and one checks the targets that retag rules name. The last two read the
 * expected steps and do not run the engine, so they rely on the first one passing.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "media/rule.h"
#include "media/video_decision.h"

namespace velmora {
namespace {

using Container = VideoFacts::Container;
using Transfer = VideoFacts::Transfer;
using enum RuleID;

// Three lists must agree row by row: the strings here, allRuleIDs() and videoRules(). Parsing and
// JSON use the same strings, so a renamed rule also changes its stored form. A new rule needs its
// string at the matching position.
TEST(RuleVocabulary, ruleIDsAreTheTableColumnInOrder) {
    // Position matters as well as spelling, because some files would fit more than one row. A
    // profile 10 Dolby Vision record, for example, stops at av1_any near the top and does not get
    // down to p10.
    const std::vector<std::string> column{"non_mp4_container",
                                          "over_ceiling",
                                          "av1_any",
                                          "av2",
                                          "vp9_any",
                                          "vp8",
                                          "vvc",
                                          "evc",
                                          "lcevc",
                                          "apv",
                                          "prores",
                                          "mpeg2_vc1_and_studio",
                                          "mpeg4_part2_in_cap",
                                          "mpeg4_part2_outside_cap",
                                          "hevc_outside_main",
                                          "h264_outside_8bit_420",
                                          "h264_pq_or_hlg",
                                          "dv_fourcc_without_record",
                                          "p5_dvh1",
                                          "p5_other_fourcc",
                                          "p5_dvhe",
                                          "p8_ccid1_hvc1",
                                          "p8_ccid1_hev1",
                                          "p8_ccid4_hvc1",
                                          "p8_ccid4_hev1",
                                          "p8_dv_fourcc",
                                          "hevc_8bit_pq_or_hlg",
                                          "hdr10plus",
                                          "hdr10plus_hev1",
                                          "hdr10",
                                          "hdr10_hev1",
                                          "hlg",
                                          "hlg_hev1",
                                          "sdr_hev1",
                                          "avc3_to_avc1",
                                          "sdr_hevc_or_avc",
                                          "p7",
                                          "p9_avc1",
                                          "p9_other_fourcc",
                                          "p10",
                                          "p20",
                                          "p8_ccid2_hvc1",
                                          "p8_ccid2_other_fourcc",
                                          "legacy",
                                          "other_video_codec"};

    std::vector<std::string> raw;
    for (const RuleID id : allRuleIDs()) raw.emplace_back(rawValue(id));
    EXPECT_EQ(raw, column);

    // Ends the test on a size mismatch, since the loop below indexes videoRules() up to the length
    // of the column and would read past the end of a shorter table.
    ASSERT_EQ(videoRules().size(), column.size());
    for (std::size_t row = 0; row < column.size(); ++row) {
        EXPECT_EQ(videoRules()[row].id, allRuleIDs()[row]) << row;
        EXPECT_EQ(ruleIDFromRawValue(column[row]), allRuleIDs()[row]) << column[row];
        EXPECT_EQ(nlohmann::json(allRuleIDs()[row]), column[row]);
    }
    // Matching is case-sensitive, and an unknown spelling gives nullopt, not a fallback rule.
    EXPECT_EQ(ruleIDFromRawValue("Hdr10"), std::nullopt);
}

// The raw values are whole sentences, not the enumerator names, so rewording one changes both its
// JSON form and what the parser accepts. Each case goes from value to text, from text to value,
// and through JSON and back.
TEST(RuleVocabulary, playsAsSentences) {
    const struct {
        PlaysAs playsAs;
        std::string sentence;
    } cases[] = {
        {PlaysAs::dolbyVision5, "Dolby Vision (Profile 5)"},
        {PlaysAs::hdr10WithDV81, "HDR10, with Dolby Vision 8.1 metadata on tvOS 17+"},
        {PlaysAs::hlg, "HLG"},
        {PlaysAs::hdr10, "HDR10"},
        {PlaysAs::hdr10Plus, "HDR10+ on the 3rd generation, HDR10 (static) on the 2nd"},
        {PlaysAs::sdr, "SDR"},
        {PlaysAs::sdrOnly, "SDR only (the Dolby Vision layer is not used)"},
        {PlaysAs::mpeg4Part2Simple, "MPEG-4 Part 2 Simple profile (SD)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rawValue(c.playsAs), c.sentence);
        EXPECT_EQ(playsAsFromRawValue(c.sentence), c.playsAs);
        EXPECT_EQ(nlohmann::json(c.playsAs).get<PlaysAs>(), c.playsAs);
    }
    // The raw value of this verdict is "HDR10"; the lower-case form is the enumerator's name and
    // must not parse.
    EXPECT_EQ(playsAsFromRawValue("hdr10"), std::nullopt);
}

// --- Facts for the rows ---

VideoFacts hevc10() {
    // The common baseline: 10-bit HEVC in MP4, at the largest width and height the ceiling cases
    // accept, with no transfer set. Left unedited it ends at sdr_hevc_or_avc, so a case that lands
    // elsewhere does so because of its own changes.
    VideoFacts f;
    f.container = Container::mp4;
    f.containerName = "MP4";
    f.codecName = "hevc";
    f.codecTag = "hvc1";
    f.profile = "Main 10";
    f.pixFmt = "yuv420p10le";
    f.width = 3840;
    f.height = 2160;
    f.fps = 24000.0 / 1001.0;
    return f;
}

// Profile and pixel format change together because either can show the bit depth, and a leftover
// 10-bit pixel format would contradict the Main profile. bitDepth itself stays unset.
VideoFacts hevc8() {
    VideoFacts f = hevc10();
    f.profile = "Main";
    f.pixFmt = "yuv420p";
    f.width = 1920;
    f.height = 1080;
    return f;
}

VideoFacts avc() {
    VideoFacts f = hevc8();
    f.codecName = "h264";
    f.codecTag = "avc1";
    f.profile = "High";
    return f;
}

// Puts a Dolby Vision record on the 10-bit HEVC baseline. Tag and transfer are separate arguments,
// so a case can pair a profile with an unusual tag. The profile 8 cases pass HLG for compatibility
// 4 and SDR for compatibility 2; the default is PQ. The last field of the record is true for
// profile 7 alone.
VideoFacts dv(std::int64_t profile, std::int64_t ccid, std::string tag, Transfer transfer = Transfer::pq) {
    VideoFacts f = hevc10();
    f.codecTag = std::move(tag);
    f.transfer = transfer;
    f.dolbyVision = VideoFacts::DolbyVision{profile, 6, ccid, profile == 7};
    return f;
}

VideoFacts other(std::string codec, std::optional<std::string> tag, Container container = Container::mp4) {
    VideoFacts f = hevc8();
    f.codecName = std::move(codec);
    f.codecTag = std::move(tag);
    f.profile.reset();
    f.container = container;
    return f;
}

// The MPEG-4 Part 2 Simple profile file at the edge of every bound.
VideoFacts simpleMPEG4() {
    VideoFacts f = other("mpeg4", "mp4v");
    f.profile = "Simple Profile";
    f.width = 640;
    f.height = 480;
    f.fps = 30;
    f.bitRate = 2500000;
    // Audio counts toward the cap as well: 5.1 channels, 48001 Hz, an HE-AAC profile or an unknown
    // bit rate each push the file outside. No audio at all is accepted, so a missing track and a
    // missing detail have opposite results.
    f.audio = VideoFacts::Audio{"aac", "LC", 2, 48000, 160000};
    return f;
}

// Edits a by-value copy, so one expression can build and adjust a baseline without affecting other
// cases. The edit must take its argument by reference, or its changes would be lost.
template <typename Edit>
VideoFacts with(VideoFacts facts, Edit edit) {
    edit(facts);
    return facts;
}

// steps lists the rows in the order they fire and ends with the one that decides. Rows in front of
// it changed the facts and let the walk go on. An empty playsAs means that the file is refused.
struct RowCase {
    std::string name;
    VideoFacts facts;
    std::vector<RuleID> steps;
    std::optional<PlaysAs> playsAs;
};

// Built on the first call and kept until the process ends, so the tests can share it by reference.
// Neighbouring cases mark the limits: 3840x2160 passes at 60.001 fps and is refused at 60.002,
// while 1080p still passes at 120, so the rate limit depends on the picture size.
const std::vector<RowCase>& rowCases() {
    static const std::vector<RowCase> cases{
        // Containers and the codecs that never play.
        {"AV1 in MKV", other("av1", std::nullopt, Container::mkv), {non_mp4_container, av1_any}, {}},
        {"av01 tag", other("", "av01"), {av1_any}, {}},
        {"Dolby Vision 10 stops at av1_any", dv(10, 1, "hvc1"), {av1_any}, {}},
        {"AV2", other("av2", "av02"), {av2}, {}},
        {"VP9 in WebM", other("vp9", std::nullopt, Container::webm), {non_mp4_container, vp9_any}, {}},
        {"vp09 tag", other("", "vp09"), {vp9_any}, {}},
        {"VP8", other("vp8", std::nullopt, Container::webm), {non_mp4_container, vp8}, {}},
        {"vvi1 tag", other("", "vvi1"), {vvc}, {}},
        {"EVC", other("evc", "evc1"), {evc}, {}},
        {"APV", other("apv", "apv1"), {apv}, {}},
        {"ProRes by tag", other("", "apcn"), {prores}, {}},
        {"MPEG-2 in MPEG-TS",
         other("mpeg2video", std::nullopt, Container::mpegts),
         {non_mp4_container, mpeg2_vc1_and_studio},
         {}},
        {"SpeedHQ", other("speedhq", "SHQ2"), {mpeg2_vc1_and_studio}, {}},
        {"unknown codec", other("mjpeg", "jpeg"), {other_video_codec}, {}},

        // The picture ceiling.
        {"3840x2160 at 60.001", with(hevc10(), [](auto& f) { f.fps = 60.001; }), {sdr_hevc_or_avc}, PlaysAs::sdr},
        {"3840x2160 at 60.002", with(hevc10(), [](auto& f) { f.fps = 60.002; }), {over_ceiling}, {}},
        {"3841 wide", with(hevc10(), [](auto& f) { f.width = 3841; }), {over_ceiling}, {}},
        {"2161 high", with(hevc10(), [](auto& f) { f.height = 2161; }), {over_ceiling}, {}},
        {"4096x2160", with(hevc10(), [](auto& f) { f.width = 4096; }), {over_ceiling}, {}},
        {"1080p at 120", with(hevc8(), [](auto& f) { f.fps = 120; }), {sdr_hevc_or_avc}, PlaysAs::sdr},

        // MPEG-4 Part 2.
        {"MPEG-4 Simple at the caps", simpleMPEG4(), {mpeg4_part2_in_cap}, PlaysAs::mpeg4Part2Simple},
        {"MPEG-4 Simple at 30.001 fps",
         with(simpleMPEG4(), [](auto& f) { f.fps = 30.001; }),
         {mpeg4_part2_in_cap},
         PlaysAs::mpeg4Part2Simple},
        {"MPEG-4 Simple without audio",
         with(simpleMPEG4(), [](auto& f) { f.audio.reset(); }),
         {mpeg4_part2_in_cap},
         PlaysAs::mpeg4Part2Simple},
        {"MPEG-4 Simple in AVI",
         with(simpleMPEG4(), [](auto& f) { f.container = Container::other; }),
         {non_mp4_container, mpeg4_part2_in_cap},
         PlaysAs::mpeg4Part2Simple},
        {"MPEG-4 Simple with 5.1",
         with(simpleMPEG4(), [](auto& f) { f.audio->channels = 6; }),
         {mpeg4_part2_outside_cap},
         {}},
        {"MPEG-4 Simple with 48.1 kHz",
         with(simpleMPEG4(), [](auto& f) { f.audio->sampleRate = 48001; }),
         {mpeg4_part2_outside_cap},
         {}},
        {"MPEG-4 Simple with HE-AAC",
         with(simpleMPEG4(), [](auto& f) { f.audio->profile = "HE-AAC"; }),
         {mpeg4_part2_outside_cap},
         {}},
        {"MPEG-4 Simple, audio without bit rate",
         with(simpleMPEG4(), [](auto& f) { f.audio->bitRate.reset(); }),
         {mpeg4_part2_outside_cap},
         {}},
        {"MPEG-4 Simple without video bit rate",
         with(simpleMPEG4(), [](auto& f) { f.bitRate.reset(); }),
         {mpeg4_part2_outside_cap},
         {}},
        {"MPEG-4 Simple at 720x480",
         with(simpleMPEG4(), [](auto& f) { f.width = 720; }),
         {mpeg4_part2_outside_cap},
         {}},
        {"MPEG-4 Advanced Simple",
         with(simpleMPEG4(), [](auto& f) { f.profile = "Advanced Simple Profile"; }),
         {mpeg4_part2_outside_cap},
         {}},

        // HEVC and H.264 outside what the decoder takes.
        {"HEVC Main 4:2:2 10", with(hevc10(), [](auto& f) { f.profile = "Main 4:2:2 10"; }), {hevc_outside_main}, {}},
        {"HEVC 12-bit", with(hevc10(), [](auto& f) { f.bitDepth = 12; }), {hevc_outside_main}, {}},
        {"HEVC 4:4:4 by pixel format",
         with(hevc10(),
              [](auto& f) {
                  f.profile.reset();
                  f.pixFmt = "yuv444p10le";
              }),
         {hevc_outside_main},
         {}},
        {"HEVC Multiview Main",
         with(hevc8(),
              [](auto& f) {
                  // The multiview flag can also lead to p20, as the mvc case further down shows,
                  // but hevc_outside_main comes earlier in the table and stops the walk first.
                  f.profile = "Multiview Main";
                  f.isMultiview = true;
              }),
         {hevc_outside_main},
         {}},
        {"H.264 High 10", with(avc(), [](auto& f) { f.profile = "High 10"; }), {h264_outside_8bit_420}, {}},
        {"H.264 10-bit", with(avc(), [](auto& f) { f.bitDepth = 10; }), {h264_outside_8bit_420}, {}},
        {"H.264 4:2:2 by pixel format",
         with(avc(), [](auto& f) { f.pixFmt = "yuv422p"; }),
         {h264_outside_8bit_420},
         {}},
        {"H.264 PQ", with(avc(), [](auto& f) { f.transfer = Transfer::pq; }), {h264_pq_or_hlg}, {}},
        {"H.264 HLG", with(avc(), [](auto& f) { f.transfer = Transfer::hlg; }), {h264_pq_or_hlg}, {}},
        {"H.264 High SDR", avc(), {sdr_hevc_or_avc}, PlaysAs::sdr},
        {"H.264 avc3",
         with(avc(), [](auto& f) { f.codecTag = "avc3"; }),
         {avc3_to_avc1, sdr_hevc_or_avc},
         PlaysAs::sdr},
        {"H.264 in MKV",
         with(avc(),
              [](auto& f) {
                  // The remux gives untagged H.264 the avc3 code, so avc3_to_avc1 has to fire
                  // before the final row. That makes three steps where the plain MP4 file has one.
                  f.container = Container::mkv;
                  f.codecTag.reset();
              }),
         {non_mp4_container, avc3_to_avc1, sdr_hevc_or_avc},
         PlaysAs::sdr},

        // Dolby Vision.
        {"dvh1 without a record",
         with(hevc10(),
              [](auto& f) {
                  // The retag swaps dvh1 for hvc1, so the walk goes straight on to hdr10. A dvhe
                  // file would become hev1 and need hdr10_hev1 in between.
                  f.codecTag = "dvh1";
                  f.transfer = Transfer::pq;
              }),
         {dv_fourcc_without_record, hdr10},
         PlaysAs::hdr10},
        {"P5 dvh1", dv(5, 0, "dvh1"), {p5_dvh1}, PlaysAs::dolbyVision5},
        {"P5 hev1", dv(5, 0, "hev1"), {p5_other_fourcc, p5_dvh1}, PlaysAs::dolbyVision5},
        {"P5 dvhe", dv(5, 0, "dvhe"), {p5_dvhe, p5_dvh1}, PlaysAs::dolbyVision5},
        {"P8.1 hvc1", dv(8, 1, "hvc1"), {p8_ccid1_hvc1}, PlaysAs::hdr10WithDV81},
        {"P8.1 hev1", dv(8, 1, "hev1"), {p8_ccid1_hev1, p8_ccid1_hvc1}, PlaysAs::hdr10WithDV81},
        {"P8.4 hvc1", dv(8, 4, "hvc1", Transfer::hlg), {p8_ccid4_hvc1}, PlaysAs::hlg},
        {"P8.4 hev1", dv(8, 4, "hev1", Transfer::hlg), {p8_ccid4_hev1, p8_ccid4_hvc1}, PlaysAs::hlg},
        {"P8.1 dvh1", dv(8, 1, "dvh1"), {p8_dv_fourcc, p8_ccid1_hvc1}, PlaysAs::hdr10WithDV81},
        {"P8.4 dvhe", dv(8, 4, "dvhe", Transfer::hlg), {p8_dv_fourcc, p8_ccid4_hvc1}, PlaysAs::hlg},
        {"P7", dv(7, 6, "hvc1"), {p7}, {}},
        {"P9 avc1",
         with(avc(),
              [](auto& f) {
                  // Profile 9 is tested on an H.264 base, which is why this starts from avc() and
                  // not from dv().
                  f.dolbyVision = VideoFacts::DolbyVision{9, 5, 2, false};
              }),
         {p9_avc1},
         PlaysAs::sdrOnly},
        {"P9 dvav",
         with(avc(),
              [](auto& f) {
                  f.codecTag = "dvav";
                  f.dolbyVision = VideoFacts::DolbyVision{9, 5, 2, false};
              }),
         {p9_other_fourcc, p9_avc1},
         PlaysAs::sdrOnly},
        {"P20", dv(20, 0, "hvc1"), {p20}, {}},
        {"multiview past the earlier rows",
         with(other("mvc", "mvc1"), [](auto& f) { f.isMultiview = true; }),
         {p20},
         {}},
        {"P8.2 hvc1", dv(8, 2, "hvc1", Transfer::sdr), {p8_ccid2_hvc1}, PlaysAs::sdrOnly},
        {"P8.2 dvhe", dv(8, 2, "dvhe", Transfer::sdr), {p8_ccid2_other_fourcc, p8_ccid2_hvc1}, PlaysAs::sdrOnly},
        {"P8 with compatibility 5", dv(8, 5, "hvc1"), {legacy}, {}},
        {"P4", dv(4, 2, "hvc1"), {legacy}, {}},
        {"P8 with compatibility 6", dv(8, 6, "hvc1"), {other_video_codec}, {}},

        // HEVC HDR and SDR without Dolby Vision.
        {"8-bit HEVC PQ", with(hevc8(), [](auto& f) { f.transfer = Transfer::pq; }), {hevc_8bit_pq_or_hlg}, {}},
        {"8-bit HEVC HLG by pixel format",
         with(hevc8(),
              [](auto& f) {
                  f.profile.reset();
                  f.transfer = Transfer::hlg;
              }),
         {hevc_8bit_pq_or_hlg},
         {}},
        {"HEVC PQ without profile or pixel format",
         with(hevc10(),
              [](auto& f) {
                  // With profile and pixel format gone and bitDepth not set, neither the 8-bit row
                  // nor the HDR10 row claims the file. It falls to other_video_codec instead of
                  // being taken for 10-bit.
                  f.profile.reset();
                  f.pixFmt.reset();
                  f.transfer = Transfer::pq;
              }),
         {other_video_codec},
         {}},
        {"HDR10+",
         with(hevc10(),
              [](auto& f) {
                  // Without the SEI flag these same facts are the plain HDR10 case; the flag moves
                  // the file to hdr10plus, which stands earlier in the table.
                  f.transfer = Transfer::pq;
                  f.hasHDR10PlusSEI = true;
              }),
         {hdr10plus},
         PlaysAs::hdr10Plus},
        {"HDR10+ hev1",
         with(hevc10(),
              [](auto& f) {
                  // A hev1 tag costs one extra step: hdr10plus_hev1 retags the file, and the walk
                  // then ends at hdr10plus. The HDR10 and HLG cases below are paired the same way.
                  f.codecTag = "hev1";
                  f.transfer = Transfer::pq;
                  f.hasHDR10PlusSEI = true;
              }),
         {hdr10plus_hev1, hdr10plus},
         PlaysAs::hdr10Plus},
        {"HDR10", with(hevc10(), [](auto& f) { f.transfer = Transfer::pq; }), {hdr10}, PlaysAs::hdr10},
        {"HDR10 by pixel format",
         with(hevc10(),
              [](auto& f) {
                  f.profile.reset();
                  f.transfer = Transfer::pq;
              }),
         {hdr10},
         PlaysAs::hdr10},
        {"HDR10 hev1",
         with(hevc10(),
              [](auto& f) {
                  f.codecTag = "hev1";
                  f.transfer = Transfer::pq;
              }),
         {hdr10_hev1, hdr10},
         PlaysAs::hdr10},
        {"HLG", with(hevc10(), [](auto& f) { f.transfer = Transfer::hlg; }), {hlg}, PlaysAs::hlg},
        {"HLG hev1",
         with(hevc10(),
              [](auto& f) {
                  f.codecTag = "hev1";
                  f.transfer = Transfer::hlg;
              }),
         {hlg_hev1, hlg},
         PlaysAs::hlg},
        {"HEVC Main 10 SDR", hevc10(), {sdr_hevc_or_avc}, PlaysAs::sdr},
        {"8-bit HEVC in MKV",
         with(hevc8(),
              [](auto& f) {
                  f.container = Container::mkv;
                  f.codecTag.reset();
              }),
         {non_mp4_container, sdr_hev1, sdr_hevc_or_avc},
         PlaysAs::sdr},
        {"LCEVC", with(hevc8(), [](auto& f) { f.hasLCEVC = true; }), {lcevc, sdr_hevc_or_avc}, PlaysAs::sdr},
    };
    return cases;
}

// Comparing joined traces makes a failure readable as rule names. The expected decision carries
// nothing but steps, because the other members do not affect the trace; the verdict is compared
// separately.
TEST(RuleTable, eachRowFiresForItsFacts) {
    for (const RowCase& c : rowCases()) {
        const VideoDecision decision = decideVideo(c.facts);
        EXPECT_EQ(decisionTrace(decision), decisionTrace(VideoDecision{c.steps, {}, {}, {}})) << c.name;
        EXPECT_EQ(decision.playsAs, c.playsAs) << c.name;
    }
}

// Every row but p10 (profile 10 always stops at av1_any) is reached by some case above,
// so a typo in any test shows up as a wrong trace.
TEST(RuleTable, casesReachEveryReachableRow) {
    std::set<RuleID> reached;
    for (const RowCase& c : rowCases()) reached.insert(c.steps.begin(), c.steps.end());
    std::vector<RuleID> missing;
    for (const RuleID id : allRuleIDs())
        if (!reached.contains(id) && id != p10) missing.push_back(id);
    // Calling front() on an empty vector is undefined, but GoogleTest evaluates the streamed
    // message only after the check has failed, when at least one entry exists. It names the first
    // missing row.
    EXPECT_TRUE(missing.empty()) << rawValue(missing.front());
}

// A retag names the rules its retagged facts are meant to reach; the cases agree.
TEST(RuleTable, retagsReachTheRulesTheyName) {
    for (const RowCase& c : rowCases()) {
        for (const RuleID step : c.steps) {
            // The enumerator's value serves as the row index, so the table has to keep the enum's
            // order. get_if gives null for a row whose outcome is not a retag.
            const auto* retag = std::get_if<Rule::Retag>(&videoRules()[std::size_t(step)].outcome);
            // A retag with an empty list names no target, so there is nothing to compare.
            if (!retag || retag->then.empty()) continue;
            // The list is compared with the end of the walk, not with the next step. In "P9 dvav"
            // the walk ends at p9_avc1, so if p9_other_fourcc names targets, that one must be
            // among them.
            EXPECT_NE(std::find(retag->then.begin(), retag->then.end(), c.steps.back()), retag->then.end())
                << c.name << ": " << rawValue(step);
        }
    }
}

}  // namespace
}  // namespace velmora
