/*
 * Holds the playability rules as data: each row pairs a rule's id and outcome with a test on the
 * video facts. The small predicates at the top answer single questions about codec, tag, Dolby
 * Vision record or format, and the rows combine them. Rows are meant to be tried from the top, so
 * a row can rely on what earlier ones have stopped or retagged. A retag row changes the sample
 * entry and restarts, normally landing on the native row for the same format. The tests only read
 * the facts and keep no state.
 */
#include <initializer_list>
#include <string_view>

#include "media/rule.h"

namespace velmora {

namespace {

using F = const VideoFacts&;
using Transfer = VideoFacts::Transfer;

// Exact, case-sensitive comparison, so the facts need ffprobe's lower-case names.
bool codec(F f, std::string_view name) { return f.codecName == name; }
bool codecIn(F f, std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names)
        if (f.codecName == name) return true;
    return false;
}

// An absent tag matches nothing.
bool tag(F f, std::string_view code) { return f.codecTag && *f.codecTag == code; }
bool tagIn(F f, std::initializer_list<std::string_view> codes) {
    for (const std::string_view code : codes)
        if (tag(f, code)) return true;
    return false;
}

bool noDV(F f) { return !f.dolbyVision; }
// The record is tested before it is read, so these helpers are false for a video without Dolby
// Vision. The three-argument form relies on that and reads the ID only after the profile matched.
bool dv(F f, std::int64_t profile) { return f.dolbyVision && f.dolbyVision->profile == profile; }
bool dv(F f, std::int64_t profile, std::int64_t ccid) {
    return dv(f, profile) && f.dolbyVision->compatibilityID == ccid;
}
bool dvIn(F f, std::initializer_list<std::int64_t> profiles) {
    for (const std::int64_t profile : profiles)
        if (dv(f, profile)) return true;
    return false;
}

bool profileIn(F f, std::initializer_list<std::string_view> names) {
    // A missing profile becomes an empty view, which equals none of the names the callers pass.
    const std::string_view profile = f.profile ? std::string_view(*f.profile) : std::string_view();
    for (const std::string_view name : names)
        if (profile == name) return true;
    return false;
}

// The profile decides when ffprobe names one; else the pixel format.
bool main10(F f) { return f.profile ? *f.profile == "Main 10" : f.pixFmt == "yuv420p10le"; }
// With both profile and pixel format unknown, this and main10 are both false, so such an HDR HEVC
// video passes all the HDR rows and ends at `other_video_codec`.
bool mainProfile(F f) { return f.profile ? *f.profile == "Main" : f.pixFmt == "yuv420p"; }

// An unknown format is not counted as outside. yuv420p10le passes by its prefix; yuv422p10le and
// nv12 do not.
bool pixFmtOutside420(F f) { return f.pixFmt && !f.pixFmt->starts_with("yuv420p"); }

// Each clause counts only when its value is known, so a video with no details passes as inside
// Main. The depth clause catches 12-bit video even when the profile is missing.
bool hevcOutsideMain(F f) {
    return codec(f, "hevc") && ((f.profile && *f.profile != "Main" && *f.profile != "Main 10") ||
                                (f.bitDepth && *f.bitDepth > 10) || pixFmtOutside420(f));
}

// Works the other way round from HEVC: listed profiles are rejected and an unfamiliar one passes,
// unless its bit depth or pixel format gives it away.
bool h264Outside8bit420(F f) {
    return codec(f, "h264") && (profileIn(f, {"High 10", "High 10 Intra", "High 4:2:2", "High 4:2:2 Intra",
                                              "High 4:4:4 Predictive", "High 4:4:4 Intra"}) ||
                                (f.bitDepth && *f.bitDepth > 8) || pixFmtOutside420(f));
}

// No audio track is fine, but a track with an unknown channel count, bit rate or sample rate
// fails, because each must be present to be compared.
bool simpleProfileAudio(F f) {
    if (!f.audio) return true;
    const VideoFacts::Audio& a = *f.audio;
    return a.codecName == "aac" && a.profile == "LC" && a.channels && *a.channels <= 2 && a.bitRate &&
           *a.bitRate <= 160000 && a.sampleRate && *a.sampleRate <= 48000;
}

bool overCeiling(F f) {
    // Size alone can fail; high rates are judged by pixels a second. 1920×1080 at 240 fps is
    // 497,664,000 and just fits, while 2560×1440 at 144 fps is 530,841,600 and does not.
    return f.width > 3840 || f.height > 2160 ||
           (f.fps > 60.001 && f.fps * pixelCount(f.width, f.height) > 497672294.4);  // 3840 × 2160 × 60.001
}

bool mpeg4Part2InCap(F f) {
    // An unknown bit rate fails, and the video then falls to `mpeg4_part2_outside_cap` on the next
    // row.
    return codec(f, "mpeg4") && profileIn(f, {"Simple Profile", "Simple"}) && f.bitRate && *f.bitRate <= 2500000 &&
           f.width <= 640 && f.height <= 480 && f.fps <= 30.001 && isMP4Family(f.container) && simpleProfileAudio(f);
}

bool sdrHEVCOrAVC(F f) {
    // Needs the plain tags hvc1 or avc1. Videos tagged hev1 or avc3 are retagged by rows above the
    // one that uses this test.
    return noDV(f) && f.transfer == Transfer::sdr &&
           ((codec(f, "hevc") && tag(f, "hvc1") && !hevcOutsideMain(f)) ||
            (codec(f, "h264") && tag(f, "avc1") && !h264Outside8bit420(f)));
}

// Despite the name it serves HLG as well; the transfer argument selects which. It leaves the tag
// to the row, so native and retag rows can share it.
bool hdr10Family(F f, Transfer transfer) { return noDV(f) && codec(f, "hevc") && main10(f) && f.transfer == transfer; }

using Normalize = Rule::Normalize;
using Note = Rule::Note;
using Native = Rule::Native;
using Retag = Rule::Retag;
using Impossible = Rule::Impossible;
using enum RuleID;

HeaderEdit entry(std::string code) { return HeaderEdit::sampleEntry(std::move(code)); }

}  // namespace

const std::array<Rule, ruleCount>& videoRules() {
    // Order matters: narrow rows stand before the broad ones that would swallow them, such as
    // `hdr10plus` before `hdr10` and `mpeg4_part2_in_cap` before `mpeg4_part2_outside_cap`. Moving
    // a row can change the result for videos that match several. The lambdas capture nothing,
    // which is what lets them convert to the plain function pointer in Rule.
    static const std::array<Rule, ruleCount> table{{
        {non_mp4_container, Normalize{HeaderEdit::remuxToMP4()},
         [](F f) { return !isMP4Family(f.container) || !f.codecTag; }},
        {over_ceiling, Impossible{}, overCeiling},
        {av1_any, Impossible{}, [](F f) { return codec(f, "av1") || tag(f, "av01") || dv(f, 10); }},
        {av2, Impossible{}, [](F f) { return codec(f, "av2"); }},
        {vp9_any, Impossible{}, [](F f) { return codec(f, "vp9") || tag(f, "vp09"); }},
        {vp8, Impossible{}, [](F f) { return codec(f, "vp8"); }},
        {vvc, Impossible{},
         [](F f) {
             return codec(f, "vvc") || tagIn(f, {"vvc1", "vvi1"});
         }},
        {evc, Impossible{}, [](F f) { return codec(f, "evc"); }},
        {lcevc, Note{"LCEVC enhancement is not applied; classifying the base stream."}, [](F f) { return f.hasLCEVC; }},
        {apv, Impossible{}, [](F f) { return codec(f, "apv"); }},
        {prores, Impossible{},
         [](F f) {
             return codec(f, "prores") || tagIn(f, {"apch", "apcn", "apcs", "apco", "ap4h", "ap4x"});
         }},
        {mpeg2_vc1_and_studio, Impossible{},
         [](F f) {
             // Matches by codec name only, not by tag. The outcome is the same for all of these,
             // but makeRemuxPlan later converts those in transcodableCodecs, such as vc1, and
             // refuses the rest.
             return codecIn(f, {"mpeg2video", "vc1", "theora", "cfhd", "dnxhd", "jpeg2000", "hap", "dirac", "avs2",
                                "avs3", "speedhq"});
         }},
        {mpeg4_part2_in_cap, Native{PlaysAs::mpeg4Part2Simple}, mpeg4Part2InCap},
        {mpeg4_part2_outside_cap, Impossible{}, [](F f) { return codec(f, "mpeg4"); }},
        {hevc_outside_main, Impossible{}, hevcOutsideMain},
        {h264_outside_8bit_420, Impossible{}, h264Outside8bit420},
        {h264_pq_or_hlg, Impossible{}, [](F f) { return codec(f, "h264") && f.transfer != Transfer::sdr; }},
        {dv_fourcc_without_record, Retag{HeaderEdit::restoreRecordOrDropFourCC(), {}},
         [](F f) {
             // A Dolby Vision tag without a record contradicts itself, and the HDR and SDR rows
             // below accept only plain tags. The edit settles it one way or the other before they
             // are tried.
             return tagIn(f, {"dvh1", "dvhe", "dva1", "dvav"}) && noDV(f);
         }},
        {p5_dvh1, Native{PlaysAs::dolbyVision5}, [](F f) { return dv(f, 5) && codec(f, "hevc") && tag(f, "dvh1"); }},
        {p5_other_fourcc, Retag{entry("dvh1"), {p5_dvh1}},
         [](F f) {
             // Profile 5 plays only under dvh1, so even hvc1, the native tag for profile 8, is
             // replaced here.
             return dv(f, 5) && codec(f, "hevc") && tagIn(f, {"hvc1", "hev1"});
         }},
        {p5_dvhe, Retag{entry("dvh1"), {p5_dvh1}}, [](F f) { return dv(f, 5) && codec(f, "hevc") && tag(f, "dvhe"); }},
        {p8_ccid1_hvc1, Native{PlaysAs::hdr10WithDV81}, [](F f) { return dv(f, 8, 1) && tag(f, "hvc1"); }},
        {p8_ccid1_hev1, Retag{entry("hvc1"), {p8_ccid1_hvc1}}, [](F f) { return dv(f, 8, 1) && tag(f, "hev1"); }},
        {p8_ccid4_hvc1, Native{PlaysAs::hlg}, [](F f) { return dv(f, 8, 4) && tag(f, "hvc1"); }},
        {p8_ccid4_hev1, Retag{entry("hvc1"), {p8_ccid4_hvc1}}, [](F f) { return dv(f, 8, 4) && tag(f, "hev1"); }},
        {p8_dv_fourcc, Retag{entry("hvc1"), {p8_ccid1_hvc1, p8_ccid4_hvc1}},
         [](F f) {
             // Limited to IDs 1 and 4, the two named in `then`. ID 2 has its own pair of rows
             // further down.
             return (dv(f, 8, 1) || dv(f, 8, 4)) && tagIn(f, {"dvh1", "dvhe"});
         }},
        {hevc_8bit_pq_or_hlg, Impossible{},
         [](F f) { return noDV(f) && codec(f, "hevc") && f.transfer != Transfer::sdr && mainProfile(f); }},
        {hdr10plus, Native{PlaysAs::hdr10Plus},
         [](F f) { return hdr10Family(f, Transfer::pq) && tag(f, "hvc1") && f.hasHDR10PlusSEI; }},
        {hdr10plus_hev1, Retag{entry("hvc1"), {hdr10plus}},
         [](F f) { return hdr10Family(f, Transfer::pq) && tag(f, "hev1") && f.hasHDR10PlusSEI; }},
        {hdr10, Native{PlaysAs::hdr10}, [](F f) { return hdr10Family(f, Transfer::pq) && tag(f, "hvc1"); }},
        {hdr10_hev1, Retag{entry("hvc1"), {hdr10}}, [](F f) { return hdr10Family(f, Transfer::pq) && tag(f, "hev1"); }},
        {hlg, Native{PlaysAs::hlg}, [](F f) { return hdr10Family(f, Transfer::hlg) && tag(f, "hvc1"); }},
        {hlg_hev1, Retag{entry("hvc1"), {hlg}}, [](F f) { return hdr10Family(f, Transfer::hlg) && tag(f, "hev1"); }},
        {sdr_hev1, Retag{entry("hvc1"), {sdr_hevc_or_avc}},
         [](F f) {
             // Same conditions as the HEVC half of sdrHEVCOrAVC except for the tag, so once that
             // is hvc1 the video meets the native row.
             return noDV(f) && f.transfer == Transfer::sdr && codec(f, "hevc") && tag(f, "hev1") && !hevcOutsideMain(f);
         }},
        {avc3_to_avc1, Retag{entry("avc1"), {sdr_hevc_or_avc}},
         [](F f) {
             // The H.264 counterpart: changing avc3 to avc1 is all that sdrHEVCOrAVC still needs.
             return noDV(f) && codec(f, "h264") && tag(f, "avc3") && !h264Outside8bit420(f) &&
                    f.transfer == Transfer::sdr;
         }},
        {sdr_hevc_or_avc, Native{PlaysAs::sdr}, sdrHEVCOrAVC},
        {p7, Impossible{}, [](F f) { return dv(f, 7); }},
        {p9_avc1, Native{PlaysAs::sdrOnly}, [](F f) { return dv(f, 9) && tag(f, "avc1"); }},
        {p9_other_fourcc, Retag{entry("avc1"), {p9_avc1}},
         [](F f) {
             // dva1 and dvav reach this row only with a record; without one,
             // `dv_fourcc_without_record` has already taken them.
             return dv(f, 9) && tagIn(f, {"avc3", "dva1", "dvav"});
         }},
        {p10, Impossible{}, [](F f) { return dv(f, 10); }},
        {p20, Impossible{}, [](F f) { return dv(f, 20) || f.isMultiview; }},
        {p8_ccid2_hvc1, Native{PlaysAs::sdrOnly}, [](F f) { return dv(f, 8, 2) && tag(f, "hvc1"); }},
        {p8_ccid2_other_fourcc, Retag{entry("hvc1"), {p8_ccid2_hvc1}},
         [](F f) {
             // One row covers both hev1 and the Dolby Vision tags, which IDs 1 and 4 split over
             // separate rows.
             return dv(f, 8, 2) && tagIn(f, {"hev1", "dvh1", "dvhe"});
         }},
        {legacy, Impossible{},
         [](F f) {
             // Profile 8 belongs here only with ID 5. With an ID no row lists, such as 3, it goes
             // on to `other_video_codec`, where the plan may still play the base layer.
             return dvIn(f, {0, 1, 2, 3, 4, 6}) || dv(f, 8, 5);
         }},
        {other_video_codec, Impossible{}, [](F) { return true; }},
    }};
    // The last row's test is true for any facts, so a pass down the table always finds a row that
    // stops.
    return table;
}

}  // namespace velmora
