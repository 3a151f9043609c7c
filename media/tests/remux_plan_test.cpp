/*
 * Checks how makeRemuxPlan turns a video decision into either an output to write or a refusal,
 * down to the exact sentence. Small helpers build the input facts and the expected outputs, and
 * one table of named cases feeds a single parameterized test. The table supplies its decisions by
 * hand, so it exercises the planner without decideVideo; one later test joins the two. The
 * remaining tests cover decisions without steps, Dolby Vision fallbacks, the JSON form, refusal
 * codes, codec names and codec strings. They share only constants, so they can run in any order.
 */
#include "media/remux_plan.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "media/codec_display_name.h"
#include "media/video_decision.h"

namespace velmora {
namespace {

using Entry = VideoOutput::SampleEntry;
using Range = VideoOutput::Range;
using Transform = VideoOutput::Transform;
using Transfer = VideoFacts::Transfer;

// The starting point for the facts in the rows. The defaults give 1920 × 1080 × 24 = 49,766,400
// pixels a second, far below the limits the table probes, so a row that names only a codec isn't
// stopped by size or rate. Profile, depth, pixel format, tag, transfer and Dolby Vision record
// keep the defaults of VideoFacts until another helper sets them.
VideoFacts mp4Facts(std::string codec, std::int64_t width = 1920, std::int64_t height = 1080, double fps = 24) {
    VideoFacts facts;
    facts.container = VideoFacts::Container::mp4;
    // Separate from the enum above it: this text is what the refusals print, as in "This MP4 holds
    // AV2 video". A row can change one and leave the other.
    facts.containerName = "MP4";
    facts.codecName = std::move(codec);
    // When a video has to be converted, width and height are limited separately. 1920×2305 is
    // refused for one row too many, although its 4,425,600 pixels are far fewer than the 9,437,184
    // of 4096×2304, which passes at 24 fps. 4097×2160 is refused for its width alone.
    facts.width = width;
    facts.height = height;
    // Zero stands for an unknown rate and counts as 30 in a conversion: 4096 × 2304 × 30 =
    // 283,115,520 pixels a second is refused, and the sentence says 30 fps. The same size at 24
    // fps gives 226,492,416 and passes. Sentences print whole numbers, with halves rounded to the
    // even one, so 59.94 reads as 60 and 24.5 as 24.
    facts.fps = fps;
    return facts;
}

// Mind the order of the arguments: the compatibility ID comes before the level here, while the
// record structs list the level first. withRecord(facts, 5, 0, 9) therefore goes with an expected
// DVRecord{5, 9, 0}. All of them are integers, so swapped values still compile. The default level
// explains the 6 in the expected records of rows that don't give one.
VideoFacts withRecord(VideoFacts facts, std::int64_t profile, std::int64_t compatibilityID, std::int64_t level = 6) {
    facts.dolbyVision = VideoFacts::DolbyVision{profile, level, compatibilityID, false};
    return facts;
}

// Takes the facts by value and returns the changed copy, so calls can be nested inside a row and
// the caller's object stays as it was. For VP9 the transfer sets the expected range: the row with
// pq ends in Range::PQ, the ones without a transfer in Range::SDR.
VideoFacts withTransfer(VideoFacts facts, Transfer transfer) {
    facts.transfer = transfer;
    return facts;
}

// Makes a decision whose list of steps holds just one rule, as if a longer walk had ended there.
// Nothing checks that the facts would really lead to that rule, which lets a row pair avc3_to_avc1
// with an MPEG-1 video. playsAs stays empty for refusals, conversions, copied VP9 and Dolby Vision
// 7; the passthrough rows give it.
VideoDecision endingAt(RuleID last, VideoFacts facts, std::optional<PlaysAs> playsAs = std::nullopt) {
    return VideoDecision{{last}, std::move(facts), playsAs, {}};
}

// Describes a stream that is copied: transform isn't touched and keeps the default of VideoOutput.
// Leaving out the record says that the output carries no Dolby Vision, which is also what is
// expected when the source had a record and the plan drops it, as for profile 9.
VideoOutput copyOutput(Entry entry, Range range, std::string summary,
                       std::optional<VideoOutput::DVRecord> record = std::nullopt) {
    VideoOutput output;
    output.sampleEntry = entry;
    output.dolbyVision = record;
    output.videoRange = range;
    output.summary = std::move(summary);
    return output;
}

// Whatever the source codec, a conversion is expected to end as HEVC under an hvc1 sample entry
// without a Dolby Vision record. The range can still be HDR: AV1 with PQ and a profile 10 record
// gives Range::PQ, and its summary says that HDR10 was kept and the P10 layer dropped.
VideoOutput converted(Range range, std::string summary) {
    VideoOutput output = copyOutput(Entry::hvc1, range, std::move(summary));
    // Set afterwards because copyOutput has no parameter for it. The value is the same for both
    // ways of decoding; in these rows only the summary tells them apart, "decoded through VA-API"
    // for VP9 and "decoded in software" for the other codecs.
    output.transform = Transform::transcodeHEVC;
    return output;
}

// A std::string and not a char array, because the rows join it to a literal with +, and two
// literals can't be added. Neighbouring literals merge before the + applies, so this tail lands
// after the whole sentence. It begins with a comma, so the text in front of it must end without a
// full stop. Refusals with another ending, such as the too-large and too-fast ones, spell theirs
// out.
const std::string cannotConvert = ", and Velmora can't convert it, so it can't play this file.";

struct PlanCase {
    // Becomes the suffix of the test's name, so it must be unique within the table and hold only
    // ASCII letters, digits and underscores, as GoogleTest demands. A leading digit, as in
    // 4096x2304At24Passes, is fine because the suffix follows a slash. Keeping a bare pointer
    // works because the rows use literals, which live as long as the program.
    const char* name;
    VideoDecision decision;
    // Made by one of two factories: RemuxPlan::remux wraps a VideoOutput, and RemuxPlan::refuse
    // takes a code and a reason. Each of the eleven refusal codes has at least one row.
    RemuxPlan expected;
};

// The case's name, not its bytes: CTest names carry the printed value.
void PrintTo(const PlanCase& row, std::ostream* out) { *out << row.name; }

// Needs no setup. It ties the test body to the rows, so TEST_P and INSTANTIATE_TEST_SUITE_P must
// both name this type.
class RemuxPlanTable : public testing::TestWithParam<PlanCase> {};

// Runs once for each row. The expected plan carries the full sentence as well as the code or the
// output fields, so a change of wording in the planner belongs in its row too.
TEST_P(RemuxPlanTable, GivesThePlan) { EXPECT_EQ(makeRemuxPlan(GetParam().decision), GetParam().expected); }

// Each of the three details can be missing, and the refusal lists the known ones in the order
// profile, depth, pixel format. With all three it reads "Main 4:2:2 10, 10-bit, yuv422p10le"; with
// only a depth of 12 it reads "12-bit". Pass {} for an unknown text, because "" would be a value
// that is present but blank.
VideoFacts hevcFacts(std::optional<std::string> profile, std::optional<std::int64_t> depth,
                     std::optional<std::string> pixFmt) {
    VideoFacts facts = mp4Facts("hevc");
    facts.codecTag = "hvc1";
    facts.profile = std::move(profile);
    facts.bitDepth = depth;
    facts.pixFmt = std::move(pixFmt);
    return facts;
}

// The tag is the sample entry of the source, not the one the plan will write. It reaches the user
// in the refusal for HEVC in a form that isn't decoded: "HEVC video (yuv420p12le, sample entry
// hvc1)".
VideoFacts tagged(VideoFacts facts, std::string tag) {
    facts.codecTag = std::move(tag);
    return facts;
}

// For VP9 the pixel format decides between copying and converting. yuv420p10le is copied under
// vp09, as is a row that sets no format, while yuv422p and yuv444p become HEVC. The depth field is
// left alone, even when the name ends in 10le.
VideoFacts withPixFmt(VideoFacts facts, std::string pixFmt) {
    facts.pixFmt = std::move(pixFmt);
    return facts;
}

// Refusals come first, then copies, then conversions and their limits. The rate limits are tested
// close to the edge. In software, 3636 × 2304 × 30 = 251,320,320 pixels a second passes, 1% above
// 3840×2160 at 30, but a width of 3637 gives 251,389,440 and is refused. VP9 on the hardware
// decoder still passes at twice the rate, 3636 × 2304 × 60 = 502,640,640, and is refused at 4096 ×
// 2304 × 60 = 566,231,040. A changed limit needs new sizes on both sides of it.
INSTANTIATE_TEST_SUITE_P(Plans, RemuxPlanTable,
                         testing::
                             Values(
                                 PlanCase{"OverCeiling",
                                          endingAt(RuleID::over_ceiling, mp4Facts("hevc", 4096, 2160, 59.94)),
                                          RemuxPlan::refuse(RefusalCode::overCeiling,
                                                            "This video is 4096\u00D72160 at 60 fps. Apple TV 4K "
                                                            "decodes up to 3840\u00D72160 at "
                                                            "60 fps, or as many pixels a second at a smaller size" +
                                                                cannotConvert)},
                                 PlanCase{"OverCeilingRoundsHalfToEven",
                                          endingAt(RuleID::over_ceiling, mp4Facts("hevc", 7680, 4320, 24.5)),
                                          RemuxPlan::refuse(RefusalCode::overCeiling,
                                                            "This video is 7680\u00D74320 at 24 fps. Apple TV 4K "
                                                            "decodes up to 3840\u00D72160 at "
                                                            "60 fps, or as many pixels a second at a smaller size" +
                                                                cannotConvert)},
                                 PlanCase{
                                     "HEVCOutsideMain",
                                     endingAt(RuleID::hevc_outside_main, hevcFacts("Main 4:2:2 10", 10, "yuv422p10le")),
                                     RemuxPlan::refuse(RefusalCode::hevcOutsideMain,
                                                       "This HEVC video is Main 4:2:2 10, 10-bit, yuv422p10le. Apple "
                                                       "TV decodes HEVC Main "
                                                       "and Main 10 (8- or 10-bit 4:2:0) only" +
                                                           cannotConvert)},
                                 PlanCase{"HEVCOutsideMainWithOnlyADepth",
                                          endingAt(RuleID::hevc_outside_main, hevcFacts({}, 12, {})),
                                          RemuxPlan::refuse(RefusalCode::hevcOutsideMain,
                                                            "This HEVC video is 12-bit. Apple TV decodes HEVC Main and "
                                                            "Main 10 (8- or 10-bit "
                                                            "4:2:0) only" +
                                                                cannotConvert)},
                                 PlanCase{"H264Outside8bit420",
                                          endingAt(RuleID::h264_outside_8bit_420,
                                                   [] {
                                                       // No depth is set here, so the sentence goes
                                                       // straight from the profile to the pixel format,
                                                       // "High 10, yuv420p10le", without the "10-bit" that
                                                       // the HEVC row with a known depth shows.
                                                       VideoFacts facts = mp4Facts("h264");
                                                       facts.profile = "High 10";
                                                       facts.pixFmt = "yuv420p10le";
                                                       return facts;
                                                   }()),
                                          RemuxPlan::refuse(RefusalCode::h264Outside8bit420,
                                                            "This H.264 video is High 10, yuv420p10le. Apple TV "
                                                            "decodes 8-bit 4:2:0 H.264 only" +
                                                                cannotConvert)},
                                 PlanCase{
                                     "H264HDR",
                                     endingAt(RuleID::h264_pq_or_hlg, withTransfer(mp4Facts("h264"), Transfer::pq)),
                                     RemuxPlan::refuse(RefusalCode::h264HDR,
                                                       "This is H.264 flagged as HDR. Apple TV plays HDR only as "
                                                       "10-bit HEVC, and Velmora "
                                                       "can't convert it, so it can't play this file.")},
                                 PlanCase{"HEVC8bitHDR",
                                          endingAt(RuleID::hevc_8bit_pq_or_hlg,
                                                   withTransfer(mp4Facts("hevc"), Transfer::hlg)),
                                          RemuxPlan::refuse(
                                              RefusalCode::hevc8bitHDR,
                                              "This is 8-bit HEVC flagged as HDR. Apple TV plays HDR only as 10-bit "
                                              "HEVC (Main "
                                              "10), and Velmora can't convert it, so it can't play this file.")},
                                 PlanCase{"Stereo3D", endingAt(RuleID::p20, withRecord(mp4Facts("hevc"), 20, 0)),
                                          RemuxPlan::refuse(RefusalCode::stereo3D,
                                                            "This is stereo 3D video (MV-HEVC / Dolby Vision Profile "
                                                            "20), a Vision Pro format. "
                                                            "Apple TV has no decoder for it, and Velmora can't convert "
                                                            "it, so it can't play this "
                                                            "file.")},
                                 PlanCase{"RetiredProfile8",
                                          endingAt(RuleID::legacy, withRecord(mp4Facts("hevc"), 8, 5)),
                                          RemuxPlan::refuse(RefusalCode::retiredDolbyVision,
                                                            "Dolby Vision Profile 8 with compatibility ID 5 is a "
                                                            "retired format Apple TV doesn't "
                                                            "play" +
                                                                cannotConvert)},
                                 PlanCase{
                                     "RetiredProfile4", endingAt(RuleID::legacy, withRecord(mp4Facts("hevc"), 4, 2)),
                                     RemuxPlan::
                                         refuse(RefusalCode::retiredDolbyVision,
                                                "Dolby Vision Profile 4 is a retired format Apple TV doesn't play" +
                                                    cannotConvert)},
                                 PlanCase{"VVCHasNoDecoder",
                                          endingAt(RuleID::vvc,
                                                   [] {
                                                       VideoFacts facts = mp4Facts("vvc");
                                                       // Only the text changes; the container enum still
                                                       // says mp4. The expected "This MKV holds" therefore
                                                       // shows that the sentence is built from the name and
                                                       // not from the enum.
                                                       facts.containerName = "MKV";
                                                       return facts;
                                                   }()),
                                          RemuxPlan::refuse(
                                              RefusalCode::noDecoder,
                                              "This MKV holds VVC (H.266) video. Apple TV only decodes H.264 and HEVC "
                                              "in hardware, "
                                              "and Velmora can't convert it, so it can't play this file.")},
                                 PlanCase{"NoDecoderWithoutContainerName",
                                          endingAt(RuleID::other_video_codec,
                                                   [] {
                                                       VideoFacts facts = mp4Facts("rv40");
                                                       // Without a container name the sentence falls back
                                                       // to "This file holds", so a missing value leaves no
                                                       // gap in the text. The codec name is still looked
                                                       // up: rv40 reads as RealVideo.
                                                       facts.containerName.reset();
                                                       return facts;
                                                   }()),
                                          RemuxPlan::refuse(RefusalCode::noDecoder,
                                                            "This file holds RealVideo video. Apple TV only decodes "
                                                            "H.264 and HEVC in hardware" +
                                                                cannotConvert)},
                                 PlanCase{
                                     "HEVCPassthrough",
                                     endingAt(RuleID::hdr10, withTransfer(mp4Facts("hevc"), Transfer::pq),
                                              PlaysAs::hdr10),
                                     RemuxPlan::remux(copyOutput(Entry::hvc1, Range::PQ, "HEVC HDR10 passthrough."))},
                                 PlanCase{
                                     "HEVCHDR10PlusPassthrough",
                                     endingAt(RuleID::hdr10plus, withTransfer(mp4Facts("hevc"), Transfer::pq),
                                              PlaysAs::hdr10Plus),
                                     RemuxPlan::remux(copyOutput(Entry::hvc1, Range::PQ, "HEVC HDR10+ passthrough."))},
                                 PlanCase{
                                     "HEVCHLGPassthrough",
                                     endingAt(RuleID::hlg, withTransfer(mp4Facts("hevc"), Transfer::hlg), PlaysAs::hlg),
                                     RemuxPlan::remux(copyOutput(Entry::hvc1, Range::HLG, "HEVC HLG passthrough."))},
                                 PlanCase{
                                     "H264Passthrough",
                                     endingAt(RuleID::sdr_hevc_or_avc, mp4Facts("h264"), PlaysAs::sdr),
                                     RemuxPlan::remux(copyOutput(Entry::avc1, Range::SDR, "H.264 SDR passthrough."))},
                                 PlanCase{
                                     "DolbyVision5",
                                     endingAt(RuleID::p5_dvh1,
                                              withTransfer(withRecord(mp4Facts("hevc"), 5, 0, 9), Transfer::sdr),
                                              PlaysAs::dolbyVision5),
                                     RemuxPlan::
                                         remux(copyOutput(Entry::dvh1, Range::PQ, "Dolby Vision P5 passthrough.",
                                                          VideoOutput::DVRecord{5, 9, 0}))},
                                 PlanCase{
                                     "DolbyVision81",
                                     endingAt(RuleID::p8_ccid1_hvc1, withRecord(mp4Facts("hevc"), 8, 1),
                                              PlaysAs::hdr10WithDV81),
                                     RemuxPlan::remux(copyOutput(Entry::hvc1, Range::PQ,
                                                                 "Dolby Vision P8.1 passthrough (HDR10 base).",
                                                                 VideoOutput::DVRecord{8, 6, 1}))},
                                 PlanCase{
                                     "DolbyVision84",
                                     endingAt(RuleID::p8_ccid4_hvc1, withRecord(mp4Facts("hevc"), 8, 4), PlaysAs::hlg),
                                     RemuxPlan::
                                         remux(copyOutput(Entry::hvc1, Range::HLG,
                                                          "Dolby Vision P8.4 passthrough (HLG base).",
                                                          VideoOutput::DVRecord{8, 6, 4}))},
                                 PlanCase{"DolbyVision82",
                                          endingAt(RuleID::p8_ccid2_hvc1, withRecord(mp4Facts("hevc"), 8, 2),
                                                   PlaysAs::sdrOnly),
                                          RemuxPlan::
                                              remux(copyOutput(Entry::hvc1, Range::SDR,
                                                               "Dolby Vision P8.2 passthrough (SDR base).",
                                                               VideoOutput::DVRecord{8, 6, 2}))},
                                 PlanCase{"DolbyVision7", endingAt(RuleID::p7, withRecord(mp4Facts("hevc"), 7, 6, 5)),
                                          [] {
                                              // Profile 7 is expected to come out as profile 8
                                              // with compatibility ID 1, with the level carried
                                              // over: a source record of profile 7, level 5 and ID
                                              // 6 becomes DVRecord{8, 5, 1}. The decision gives no
                                              // playsAs, so the planner can't take the PQ range
                                              // from there.
                                              VideoOutput output =
                                                  copyOutput(Entry::hvc1, Range::PQ,
                                                             "Dolby Vision P7 \u2192 P8.1 (enhancement layer dropped, "
                                                             "RPU converted).",
                                                             VideoOutput::DVRecord{8, 5, 1});
                                              // Sets this plan apart from a plain copy. The new
                                              // record describes a stream without an enhancement
                                              // layer and with converted RPUs, so it would not fit
                                              // the source's bytes if they were copied unchanged.
                                              output.transform = Transform::p7ToP81;
                                              return RemuxPlan::remux(output);
                                          }()},
                                 PlanCase{
                                     "DolbyVision9",
                                     endingAt(RuleID::p9_avc1, withRecord(mp4Facts("h264"), 9, 2), PlaysAs::sdrOnly),
                                     RemuxPlan::remux(copyOutput(
                                         Entry::avc1, Range::SDR,
                                         "Dolby Vision P9: SDR H.264 base passed through, record dropped."))},
                                 PlanCase{"VP9Copied",
                                          endingAt(RuleID::vp9_any, withTransfer(mp4Facts("vp9"), Transfer::pq)),
                                          RemuxPlan::remux(
                                              copyOutput(Entry::vp09, Range::PQ,
                                                         "VP9 copied: tvOS's VP9 decoder plays it, HDR10 kept."))},
                                 PlanCase{"VP9420Copied",
                                          endingAt(RuleID::vp9_any, withPixFmt(mp4Facts("vp9"), "yuv420p10le")),
                                          RemuxPlan::remux(copyOutput(Entry::vp09, Range::SDR,
                                                                      "VP9 copied: tvOS's VP9 decoder plays it."))},
                                 PlanCase{"VP9444Converted",
                                          endingAt(RuleID::vp9_any, withPixFmt(mp4Facts("vp9"), "yuv444p")),
                                          RemuxPlan::remux(converted(
                                              Range::SDR,
                                              "VP9 \u2192 HEVC: decoded through VA-API, encoded in software."))},
                                 PlanCase{
                                     "MPEG4InCapConverted",
                                     endingAt(RuleID::mpeg4_part2_in_cap, mp4Facts("mpeg4", 640, 480, 30)),
                                     RemuxPlan::remux(converted(
                                         Range::SDR,
                                         "MPEG-4 Part 2 (DivX / Xvid) \u2192 HEVC: decoded in software, encoded in "
                                         "software."))},
                                 PlanCase{"VC1Converted", endingAt(RuleID::mpeg2_vc1_and_studio, mp4Facts("vc1")),
                                          RemuxPlan::remux(converted(
                                              Range::SDR,
                                              "VC-1 \u2192 HEVC: decoded in software, encoded in software."))},
                                 PlanCase{
                                     "AV1WithRecordConverted",
                                     endingAt(RuleID::av1_any,
                                              withTransfer(withRecord(mp4Facts("av1"), 10, 1), Transfer::pq)),
                                     RemuxPlan::remux(converted(
                                         Range::PQ,
                                         "AV1 \u2192 HEVC: decoded in software, encoded in software, HDR10 kept, "
                                         "Dolby Vision P10 layer dropped."))},
                                 PlanCase{
                                     "TranscodeNoDecoder",
                                     endingAt(RuleID::av1_any, withRecord(mp4Facts("av2"), 10, 1)),
                                     RemuxPlan::refuse(
                                         RefusalCode::transcodeNoDecoder,
                                         "This MP4 holds AV2 video. Apple TV only decodes H.264 and HEVC in hardware" +
                                             cannotConvert)},
                                 PlanCase{"TooLarge", endingAt(RuleID::prores, mp4Facts("prores", 4097, 2160)),
                                          RemuxPlan::refuse(RefusalCode::transcodeTooLarge,
                                                            "This ProRes video is 4097\u00D72160. Velmora converts "
                                                            "ProRes up to 4096\u00D72304 for "
                                                            "the Apple TV, so it can't play this file.")},
                                 PlanCase{"TooTallByOne", endingAt(RuleID::prores, mp4Facts("prores", 1920, 2305)),
                                          RemuxPlan::refuse(RefusalCode::transcodeTooLarge,
                                                            "This ProRes video is 1920\u00D72305. Velmora converts "
                                                            "ProRes up to 4096\u00D72304 for "
                                                            "the Apple TV, so it can't play this file.")},
                                 PlanCase{"TooFastInSoftware",
                                          endingAt(RuleID::av1_any, mp4Facts("av1", 3840, 2160, 60)),
                                          RemuxPlan::refuse(RefusalCode::transcodeTooFast,
                                                            "This AV1 video is 3840\u00D72160 at 60 fps, and the Apple "
                                                            "TV has no decoder for it and "
                                                            "decoding it in software keeps up to 4K at 30 fps, so "
                                                            "Velmora can't play this file.")},
                                 PlanCase{
                                     "TooFastForTheHardwareDecoder",
                                     endingAt(RuleID::vp9_any, withPixFmt(mp4Facts("vp9", 4096, 2304, 60), "yuv444p")),
                                     RemuxPlan::refuse(RefusalCode::transcodeTooFast,
                                                       "This VP9 video is 4096\u00D72304 at 60 fps, and its decoder "
                                                       "keeps up to 4K at 60 fps, "
                                                       "so Velmora can't play this file.")},
                                 PlanCase{"UnknownRateCountsAs30",
                                          endingAt(RuleID::mpeg2_vc1_and_studio, mp4Facts("mpeg2video", 4096, 2304, 0)),
                                          RemuxPlan::refuse(RefusalCode::transcodeTooFast,
                                                            "This MPEG-2 video is 4096\u00D72304 at 30 fps, and the "
                                                            "Apple TV has no decoder for it "
                                                            "and decoding it in software keeps up to 4K at 30 fps, so "
                                                            "Velmora can't play this "
                                                            "file.")},
                                 PlanCase{
                                     "RateAtTheHardwareLimitPasses",
                                     endingAt(RuleID::vp9_any, withPixFmt(mp4Facts("vp9", 3636, 2304, 60), "yuv422p")),
                                     RemuxPlan::remux(converted(
                                         Range::SDR,
                                         "VP9 \u2192 HEVC: decoded through VA-API, encoded in software."))},
                                 PlanCase{
                                     "UHDAt60PassesTheHardwareDecoder",
                                     endingAt(RuleID::vp9_any, withPixFmt(mp4Facts("vp9", 3840, 2160, 60), "yuv444p")),
                                     RemuxPlan::remux(converted(
                                         Range::SDR,
                                         "VP9 \u2192 HEVC: decoded through VA-API, encoded in software."))},
                                 PlanCase{"RateAtTheSoftwareLimitPasses",
                                          endingAt(RuleID::vp8, mp4Facts("vp8", 3636, 2304, 30)),
                                          RemuxPlan::remux(converted(
                                              Range::SDR,
                                              "VP8 \u2192 HEVC: decoded in software, encoded in software."))},
                                 PlanCase{"RateAboveTheSoftwareLimit",
                                          endingAt(RuleID::vp8, mp4Facts("vp8", 3637, 2304, 30)),
                                          RemuxPlan::refuse(RefusalCode::transcodeTooFast,
                                                            "This VP8 video is 3637\u00D72304 at 30 fps, and the Apple "
                                                            "TV has no decoder for it and "
                                                            "decoding it in software keeps up to 4K at 30 fps, so "
                                                            "Velmora can't play this file.")},
                                 PlanCase{
                                     "4096x2304At24Passes",
                                     endingAt(RuleID::mpeg2_vc1_and_studio, mp4Facts("mpeg2video", 4096, 2304, 24)),
                                     RemuxPlan::remux(converted(
                                         Range::SDR,
                                         "MPEG-2 \u2192 HEVC: decoded in software, encoded in software."))},
                                 PlanCase{"RetagStepsHaveNoDecoder",
                                          endingAt(RuleID::avc3_to_avc1, mp4Facts("mpeg1video")),
                                          RemuxPlan::refuse(RefusalCode::noDecoder,
                                                            "This MP4 holds MPEG-1 video. Apple TV only decodes H.264 "
                                                            "and HEVC in hardware" +
                                                                cannotConvert)},
                                 PlanCase{"OtherCodecThatConverts",
                                          endingAt(RuleID::other_video_codec, mp4Facts("mjpeg")),
                                          RemuxPlan::remux(converted(
                                              Range::SDR,
                                              "MJPEG \u2192 HEVC: decoded in software, encoded in software."))},
                                 PlanCase{
                                     "NoStepsActAsOtherCodec", VideoDecision{{}, mp4Facts("wmv3"), std::nullopt, {}},
                                     RemuxPlan::remux(
                                         converted(Range::SDR,
                                                   "Windows Media Video \u2192 HEVC: decoded in software, encoded in "
                                                   "software."))},
                                 // H.264 and HEVC have a decoder, so their sentences name what actually stops them.
                                 PlanCase{"HEVCHDRWithUnknownDepth",
                                          endingAt(RuleID::other_video_codec,
                                                   withTransfer(tagged(mp4Facts("hevc"), "hev1"), Transfer::pq)),
                                          RemuxPlan::refuse(RefusalCode::noDecoder,
                                                            "This HEVC video is flagged as HDR but states neither its "
                                                            "profile nor its bit depth. "
                                                            "Apple TV plays HDR only as 10-bit HEVC (Main 10)" +
                                                                cannotConvert)},
                                 PlanCase{
                                     "HEVCInAnUnknownForm",
                                     endingAt(RuleID::other_video_codec,
                                              withTransfer(withPixFmt(tagged(mp4Facts("hevc"), "hvc1"), "yuv420p12le"),
                                                           Transfer::pq)),
                                     RemuxPlan::refuse(RefusalCode::noDecoder,
                                                       "This MP4 holds HEVC video (yuv420p12le, sample entry hvc1) in "
                                                       "a form Apple TV doesn't "
                                                       "decode" +
                                                           cannotConvert)}),
                         [](const testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

// A decision without steps has no last rule to go by, so the planner must treat it as ending at
// other_video_codec. Comparing two results of the planner keeps this check free of wording; the
// Windows Media Video row of the table pins one such plan in full. The last codec is an empty
// name, so a failure that prints no codec belongs to that one.
TEST(RemuxPlan, NoStepsGiveThePlanOfOtherVideoCodec) {
    for (const char* codec : {"hevc", "vvc", "theora", ""}) {
        const VideoFacts facts = mp4Facts(codec);
        EXPECT_EQ(makeRemuxPlan(VideoDecision{{}, facts, std::nullopt, {}}),
                  makeRemuxPlan(endingAt(RuleID::other_video_codec, facts)))
            << codec;
    }
}

// Runs decideVideo and makeRemuxPlan in sequence, where the table supplies the decision by hand.
// Profile 8 passes through with its record for compatibility IDs 1, 2 and 4 in the table, but this
// source has 6. Its base layer is Main 10 with PQ, which plays by itself, so the plan still copies
// the video and leaves the record out.
TEST(RemuxPlan, DolbyVisionOffTheCardPlaysTheBaseLayer) {
    VideoFacts facts = withTransfer(withRecord(hevcFacts("Main 10", 10, "yuv420p10le"), 8, 6), Transfer::pq);
    // Replaces the hvc1 that hevcFacts set. The plan is expected to write hvc1 all the same,
    // because dvh1 would announce Dolby Vision that the output no longer declares.
    facts.codecTag = "dvh1";
    const RemuxPlan plan = makeRemuxPlan(decideVideo(facts));
    // Has to be an ASSERT: the next check dereferences output(), which is null when the plan is a
    // refusal. The reason is read only if this fails, and then the plan is the refusal that holds
    // it.
    ASSERT_NE(plan.output(), nullptr) << plan.refusal()->reason;
    EXPECT_EQ(*plan.output(), copyOutput(Entry::hvc1, Range::PQ,
                                         "Dolby Vision P8 (CCID 6) isn't on the card \u2192 base layer only (hdr10)."));
}

// The counterpart of the previous test, with the same profile and compatibility ID but a base
// layer that can't stand in for the whole. With nothing to fall back on, the plan refuses. The
// expected code is noDecoder and not hevc8bitHDR, and the sentence names the Dolby Vision record
// rather than the depth of the base.
TEST(RemuxPlan, DolbyVisionOffTheCardWithAnUnplayableBaseRefuses) {
    // The base layer alone is 8-bit HDR, which stops at its own refusal.
    const VideoFacts facts = withTransfer(withRecord(hevcFacts("Main", 8, "yuv420p"), 8, 6), Transfer::pq);
    // The rule is given directly, so the result doesn't depend on where decideVideo would end for
    // these facts.
    const RemuxPlan plan = makeRemuxPlan(endingAt(RuleID::other_video_codec, facts));
    EXPECT_EQ(plan, RemuxPlan::refuse(RefusalCode::noDecoder,
                                      "This MP4 holds HEVC video with Dolby Vision Profile 8 (compatibility ID 6), "
                                      "which Apple TV doesn't play" +
                                          cannotConvert));
}

// A plan is written as an object with one key, refuse or remux, and its main value sits under _0.
// A refusal has its code there and the reason beside it; a remux has the whole output there. The
// written form is compared with literal JSON as well as read back, because a mistake made alike in
// writing and reading would pass a round trip.
TEST(RemuxPlan, PlansReadBackFromTheirJSON) {
    const RemuxPlan refusal = RemuxPlan::refuse(RefusalCode::h264HDR, "x");
    EXPECT_EQ(nlohmann::json(refusal), nlohmann::json::parse(R"({"refuse":{"_0":"h264HDR","reason":"x"}})"));
    EXPECT_EQ(nlohmann::json(refusal).get<RemuxPlan>(), refusal);

    VideoOutput output = copyOutput(Entry::dvh1, Range::PQ, "s", VideoOutput::DVRecord{5, 6, 0});
    // copyOutput sets neither the layers nor the switch rule, so they are filled in here to take
    // part in the round trip.
    output.layers = std::vector<HDRLayer>{HDRLayer::dolbyVision, HDRLayer::converted};
    output.switchRule = SwitchRuleID::sw_dv5;
    const nlohmann::json written = RemuxPlan::remux(output);
    // Layers are written as display text and not as enumerator names: HDRLayer::converted becomes
    // "converted by Apple TV". Rewording that text therefore changes the JSON, and plans written
    // earlier would hold the old words. The order of the vector is kept.
    EXPECT_EQ(written["remux"]["_0"]["layers"], nlohmann::json::parse(R"(["Dolby Vision","converted by Apple TV"])"));
    EXPECT_EQ(written.get<RemuxPlan>(), RemuxPlan::remux(output));

    // Reading is strict: an unknown code, or an object with neither key, throws instead of giving
    // some default plan. The checks ask only for std::exception, so the concrete type is free to
    // change.
    EXPECT_THROW(nlohmann::json::parse(R"({"refuse":{"_0":"notACode","reason":"x"}})").get<RemuxPlan>(),
                 std::exception);
    EXPECT_THROW(nlohmann::json::parse(R"({})").get<RemuxPlan>(), std::exception);
}

// Ties three things together: the enumerators, the list of all codes and their text form, which is
// also what the JSON of a refusal holds. Renaming a code's text therefore changes that JSON too.
TEST(RefusalCode, RawValuesRoundTripInDeclarationOrder) {
    const auto& all = allRefusalCodes();
    // Stops the test on a wrong count, so front() and back() below aren't called on an empty list.
    // A new code means raising this number, and also changing the names below if it becomes the
    // first or the last.
    ASSERT_EQ(all.size(), 11u);
    EXPECT_EQ(rawValue(all.front()), "overCeiling");
    EXPECT_EQ(rawValue(all.back()), "transcodeTooFast");
    for (std::size_t i = 0; i < all.size(); ++i) {
        // A code's number must equal its place in the list, here 0 for overCeiling and 10 for
        // transcodeTooFast. A code added in the middle has to go in the same position in both the
        // enum and the list.
        EXPECT_EQ(static_cast<std::size_t>(all[i]), i);
        EXPECT_EQ(refusalCodeFromRawValue(rawValue(all[i])), all[i]);
    }
    // Differs from a real code only in its first letter. Unlike the codec names, raw values are
    // matched with regard to case, and a miss gives an empty result instead of the nearest code.
    EXPECT_FALSE(refusalCodeFromRawValue("OverCeiling"));
}

// The names are dropped into running sentences, as in "This VP8 video is", so every input needs a
// readable answer. A known codec gives its common name in whatever case it is asked for, cfhd is
// shown in capitals, and an empty name gives "an unknown codec" so that no hole is left in the
// text.
TEST(CodecDisplayName, LooksUpWithoutRegardToCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"MPEG4", "MPEG-4 Part 2 (DivX / Xvid)"},
        {"msmpeg4", "Microsoft MPEG-4 (DivX 3)"},
        {"vp6a", "VP6 (Flash)"},
        {"flv1", "H.263 / Sorenson"},
        {"", "an unknown codec"},
        {"cfhd", "CFHD"},
        {"h264", "H.264"},
        {"HEVC", "HEVC"},
    };
    for (const auto& [codec, name] : cases) EXPECT_EQ(codecDisplayName(codec), name) << codec;
}

// The sample entry decides which of the two strings exists. Under dvh1 the Dolby Vision string is
// the codec string and there is no supplemental one; under hvc1 it is the other way round. Profile
// and level are padded to two digits, so DVRecord{5, 6, 0} gives dvh1.05.06.
TEST(CodecStrings, DolbyVisionAndSupplementalCodecs) {
    VideoOutput dvh1 = copyOutput(Entry::dvh1, Range::PQ, "", VideoOutput::DVRecord{5, 6, 0});
    EXPECT_EQ(dolbyVisionCodecString(dvh1), "dvh1.05.06");
    EXPECT_EQ(supplementalCodecString(dvh1), std::nullopt);

    VideoOutput hvc1 = copyOutput(Entry::hvc1, Range::PQ, "", VideoOutput::DVRecord{8, 6, 1});
    EXPECT_EQ(dolbyVisionCodecString(hvc1), std::nullopt);
    // The supplemental string starts with dvh1 although the sample entry is hvc1. The part after
    // the slash follows the compatibility ID: 1 gives db1p, 2 gives db2g and 4 gives db4h.
    EXPECT_EQ(supplementalCodecString(hvc1), "dvh1.08.06/db1p");
    // Changes the ID in place and leaves profile and level alone, so a different string can come
    // only from the ID.
    hvc1.dolbyVision->compatibilityID = 2;
    EXPECT_EQ(supplementalCodecString(hvc1), "dvh1.08.06/db2g");
    hvc1.dolbyVision->compatibilityID = 4;
    EXPECT_EQ(supplementalCodecString(hvc1), "dvh1.08.06/db4h");
    // An ID with no matching suffix gives no string at all, rather than one cut off at the slash.
    // This fits the planner, which leaves the record out for profile 8 with ID 6.
    hvc1.dolbyVision->compatibilityID = 6;
    EXPECT_EQ(supplementalCodecString(hvc1), std::nullopt);
    // Has to stay the last step: after the reset there is no record left to write through with the
    // arrow. An hvc1 output without a record is plain HEVC, so it has nothing supplemental to
    // announce.
    hvc1.dolbyVision.reset();
    EXPECT_EQ(supplementalCodecString(hvc1), std::nullopt);
}

}  // namespace
}  // namespace velmora
