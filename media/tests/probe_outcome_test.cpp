/*
 * Checks the verdict reached for a whole ffprobe answer, using JSON fixtures from disk. Each table
 * row names a fixture and the expected verdict and rule trace; VerdictTable runs it through
 * probeOutcomeFromJSON under a made-up media path. The plain tests that follow look at what the
 * table leaves out: field values read from captures, the summary line, and an outcome surviving a
 * trip through JSON text. Verdict texts are compared word for word, so changing a message means
 * changing its row here.
 */
#include "media/probe_outcome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>

#include "media/media_summary.h"
#include "media/probe_json.h"
#include "testing/probe_fixtures.h"

namespace velmora {
namespace {

using nlohmann::json;
using Kind = Verdict::Kind;

// Shared ending of the refusal texts. It starts with a comma, so the text in front must stop
// without a full stop. The h264_pq row spells out the same words in full.
const std::string tail = ", and Velmora can't convert it, so it can't play this file.";

using test_support::probeFixturePath;

// Reads and parses the file again on each call. A missing fixture throws, which GoogleTest reports
// as a failure of the running test.
json fixture(const std::string& name) { return test_support::probeFixture(name); }

// The trace holds rule ids in the order they applied, joined by arrows. It is nullopt in the
// audio-only, cover-art-only and no-stream rows, where there is no video to judge.
struct VerdictCase {
    const char* file;
    Verdict verdict;
    std::optional<std::string> trace;
};

// The case's file, not its bytes: CTest names carry the printed value.
void PrintTo(const VerdictCase& row, std::ostream* out) { *out << row.file; }

class VerdictTable : public testing::TestWithParam<VerdictCase> {};

TEST_P(VerdictTable, FromFFprobeJSON) {
    const VerdictCase& expected = GetParam();
    const std::string file = expected.file;
    // Dropping the five characters of ".json" leaves the media name: "vvc.mkv.json" becomes
    // "/videos/vvc.mkv". Fixture names must therefore end in ".json" after the media extension.
    const std::string sourcePath = "/videos/" + file.substr(0, file.size() - std::string_view(".json").size());
    const ProbeOutcome outcome = probeOutcomeFromJSON(fixture(file), sourcePath);
    EXPECT_EQ(outcome.verdict, expected.verdict) << outcome.verdict.text;
    EXPECT_EQ(outcome.trace, expected.trace);
    // Shows only that the outcome carries the same info as a direct parse. The values themselves
    // are checked in the tests below and in the JSON reader's own tests.
    EXPECT_EQ(outcome.info, mediaInfoFromProbeJSON(fixture(expected.file)));
}

// GoogleTest accepts only letters, digits and underscores in a case name and requires names to be
// unique, so "xvid.avi.json" becomes "xvid_avi". Two fixtures differing only in punctuation would
// collide.
std::string caseName(const testing::TestParamInfo<VerdictCase>& info) {
    std::string name = info.param.file;
    name = name.substr(0, name.find(".json"));
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// A direct verdict does not mean the video is copied: the MPEG-2, AV1, ProRes and MPEG-4 rows are
// direct although they are re-encoded to HEVC. The transcode rows are the ones that end in a
// refusal. In a trace, fixes to the container or sample entry come before the rule that settles
// the case, as in non_mp4_container, hdr10_hev1, hdr10 for an MKV with HDR10.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, VerdictTable,
    testing::Values(
        VerdictCase{"captured_h264_aac.mp4.json", Verdict::direct("H.264 SDR passthrough."), "sdr_hevc_or_avc"},
        VerdictCase{"captured_hevc_hvc1_sdr.mp4.json", Verdict::direct("HEVC SDR passthrough."), "sdr_hevc_or_avc"},
        VerdictCase{"captured_hevc_pq10.mkv.json", Verdict::direct("HEVC HDR10 passthrough."),
                    "non_mp4_container \u2192 hdr10_hev1 \u2192 hdr10"},
        VerdictCase{"captured_h264_subtitles.mkv.json", Verdict::direct("H.264 SDR passthrough."),
                    "non_mp4_container \u2192 avc3_to_avc1 \u2192 sdr_hevc_or_avc"},
        VerdictCase{"captured_vp9_opus.webm.json", Verdict::direct("VP9 copied: tvOS's VP9 decoder plays it."),
                    "non_mp4_container \u2192 vp9_any"},
        VerdictCase{"captured_mpeg2_ac3.ts.json",
                    Verdict::direct("MPEG-2 \u2192 HEVC: decoded in software, encoded in software."),
                    "non_mp4_container \u2192 mpeg2_vc1_and_studio"},
        VerdictCase{"captured_av1_10bit.mkv.json",
                    Verdict::direct("AV1 \u2192 HEVC: decoded in software, encoded in software."),
                    "non_mp4_container \u2192 av1_any"},
        VerdictCase{"captured_prores_422.mov.json",
                    Verdict::direct("ProRes \u2192 HEVC: decoded in software, encoded in software."), "prores"},
        VerdictCase{"captured_audio_only.m4a.json", Verdict::direct(std::string(audioOnlyVerdictText)), std::nullopt},
        VerdictCase{"cover_art_only.m4a.json", Verdict::direct(std::string(audioOnlyVerdictText)), std::nullopt},
        VerdictCase{"no_streams.mkv.json", Verdict::unreadable("This file has no audio or video stream."),
                    std::nullopt},
        VerdictCase{"cover_art_first.m4v.json", Verdict::direct("H.264 SDR passthrough."),
                    "avc3_to_avc1 \u2192 sdr_hevc_or_avc"},
        VerdictCase{"dv_p5_hevc.mkv.json", Verdict::direct("Dolby Vision P5 passthrough."),
                    "non_mp4_container \u2192 p5_other_fourcc \u2192 p5_dvh1"},
        VerdictCase{"dv_p8_two_records.mp4.json", Verdict::direct("Dolby Vision P8.1 passthrough (HDR10 base)."),
                    "p8_ccid1_hev1 \u2192 p8_ccid1_hvc1"},
        VerdictCase{"dv_p8_ccid6.mp4.json",
                    Verdict::direct("Dolby Vision P8 (CCID 6) isn't on the card \u2192 base layer only (hdr10)."),
                    "other_video_codec"},
        VerdictCase{"dvhe_without_record.mp4.json", Verdict::direct("HEVC HDR10 passthrough."),
                    "dv_fourcc_without_record \u2192 hdr10_hev1 \u2192 hdr10"},
        VerdictCase{"hdr10plus_brand.mp4.json", Verdict::direct("HEVC HDR10+ passthrough."), "hdr10plus"},
        VerdictCase{
            "mpeg4_simple.mp4.json",
            Verdict::direct("MPEG-4 Part 2 (DivX / Xvid) \u2192 HEVC: decoded in software, encoded in software."),
            "mpeg4_part2_in_cap"},
        VerdictCase{
            "xvid.avi.json",
            Verdict::direct("MPEG-4 Part 2 (DivX / Xvid) \u2192 HEVC: decoded in software, encoded in software."),
            "non_mp4_container \u2192 mpeg4_part2_outside_cap"},
        VerdictCase{"vp9_odd_rates.webm.json", Verdict::direct("VP9 copied: tvOS's VP9 decoder plays it."),
                    "non_mp4_container \u2192 vp9_any"},
        VerdictCase{
            "hevc_8k.mp4.json",
            Verdict::transcode("This video is 7680\u00D74320 at 60 fps. Apple TV 4K decodes up to 3840\u00D72160 "
                               "at 60 fps, or as many pixels a second at a smaller size" +
                               tail),
            "over_ceiling"},
        VerdictCase{"hevc_pq_no_depth.ts.json",
                    Verdict::transcode("This HEVC video is flagged as HDR but states neither its profile nor its bit "
                                       "depth. Apple TV plays HDR only as 10-bit HEVC (Main 10)" +
                                       tail),
                    "non_mp4_container \u2192 other_video_codec"},
        VerdictCase{
            "multiview_hevc.mp4.json",
            Verdict::transcode("This HEVC video is MULTIVIEW main, yuv420p. Apple TV decodes HEVC Main and Main "
                               "10 (8- or 10-bit 4:2:0) only" +
                               tail),
            "hevc_outside_main"},
        VerdictCase{"hevc_rext_444.mp4.json",
                    Verdict::transcode("This HEVC video is Rext, 12-bit, yuv444p12le. Apple TV decodes HEVC Main and "
                                       "Main 10 (8- or 10-bit 4:2:0) only" +
                                       tail),
                    "hevc_outside_main"},
        VerdictCase{"h264_pq.mp4.json",
                    Verdict::transcode("This is H.264 flagged as HDR. Apple TV plays HDR only as 10-bit HEVC, and "
                                       "Velmora can't convert it, so it can't play this file."),
                    "h264_pq_or_hlg"},
        VerdictCase{"vvc.mkv.json",
                    Verdict::transcode("This MKV holds VVC (H.266) video. Apple TV only decodes H.264 and HEVC in "
                                       "hardware" +
                                       tail),
                    "non_mp4_container \u2192 vvc"}),
    caseName);

TEST(ProbeOutcome, CapturedStreamsAreReadWhateverTheKeyTypes) {
    const MediaInfo mkv = probeOutcomeFromJSON(fixture("captured_h264_subtitles.mkv.json"), "x.mkv").info;
    EXPECT_EQ(mkv.formatName, "matroska,webm");
    // Durations are real numbers measured from a capture, so the check allows 0.01 s either way;
    // the ASSERT guards the dereference.
    ASSERT_TRUE(mkv.duration);
    EXPECT_NEAR(*mkv.duration, 1.02, 0.01);
    ASSERT_TRUE(mkv.video);
    EXPECT_EQ(mkv.video->bitDepth, 8);
    EXPECT_EQ(mkv.video->fps, 25);
    ASSERT_EQ(mkv.audio.size(), 2u);
    EXPECT_EQ(mkv.audio[0].language, "eng");
    EXPECT_TRUE(mkv.audio[0].isDefault);
    // A track without a usable language stays nullopt, so it can be told apart from the first
    // track's "eng".
    EXPECT_EQ(mkv.audio[1].language, std::nullopt);
    EXPECT_EQ(mkv.audio[1].bitRate, 96000);
    ASSERT_EQ(mkv.subtitles.size(), 1u);
    EXPECT_EQ(mkv.subtitles[0], (MediaInfo::Subtitle{3, "subrip", "fre", "Forced", false, true, false}));

    // This capture has no row in the verdict table; it is used here only for its rotation.
    const MediaInfo rotated = probeOutcomeFromJSON(fixture("captured_hevc_rotated.mp4.json"), "r.mp4").info;
    EXPECT_EQ(rotated.video->rotation, 90);
    EXPECT_EQ(probeOutcomeFromJSON(fixture("captured_prores_422.mov.json"), "p.mov").info.video->bitDepth, 10);
    EXPECT_EQ(mediaSummaryLine(probeOutcomeFromJSON(fixture("captured_hevc_pq10.mkv.json"), "h.mkv").info),
              "HEVC \u00B7 1920\u00D71080 \u00B7 HDR10");
}

// Goes through dump and parse, so the outcome must survive as text and not just as a json object
// in memory. This fixture suits the check because it has a trace of several steps, two audio
// tracks, a subtitle and an empty language, so absent optionals must come back absent.
TEST(ProbeOutcome, StoredOutcomeReadsBackEqual) {
    const ProbeOutcome outcome = probeOutcomeFromJSON(fixture("captured_h264_subtitles.mkv.json"), "x.mkv");
    EXPECT_EQ(json::parse(json(outcome).dump()).get<ProbeOutcome>(), outcome);
}

}  // namespace
}  // namespace velmora
