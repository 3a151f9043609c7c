/*
 * Turns a finished video decision into what the app does: copy the video, convert it, or refuse it
 * with a code and a sentence. makeRemuxPlan looks at the last rule in the decision's steps and
 * either builds the plan directly or hands over to vp9Plan, transcodeOutput or baseLayerPlan.
 * baseLayerPlan can run the decision again without the Dolby Vision record and call makeRemuxPlan
 * a second time. The plan may differ from the rule's own outcome: Dolby Vision profile 7 is
 * "impossible" in the table but is converted here. Plans are plain values that the last two
 * functions write to and read from JSON.
 */
#include "media/remux_plan.h"

// A rule added without a plan must not build.
#pragma GCC diagnostic error "-Wswitch"

#include <nlohmann/json.hpp>

#include "base/ascii_case.h"
#include "base/json_fields.h"
#include "media/codec_display_name.h"

namespace velmora {
namespace {

using Entry = VideoOutput::SampleEntry;
using Range = VideoOutput::Range;
using Transform = VideoOutput::Transform;

// There is no default label, so a new transfer value stops the build until it is mapped here.
Range rangeOf(VideoFacts::Transfer transfer) {
    switch (transfer) {
        case VideoFacts::Transfer::pq:
            return Range::PQ;
        case VideoFacts::Transfer::hlg:
            return Range::HLG;
        case VideoFacts::Transfer::sdr:
            break;
    }
    return Range::SDR;
}

bool isH264(const VideoFacts& facts) { return facts.codecName == "h264"; }

// Gives the middle word of a passthrough summary, as in "HEVC HDR10 passthrough." A decision
// without a presentation gives an empty label.
std::string passthroughLabel(const std::optional<PlaysAs>& playsAs) {
    if (!playsAs) return "";
    switch (*playsAs) {
        case PlaysAs::dolbyVision5:
            return "Dolby Vision P5";
        case PlaysAs::hdr10WithDV81:
            return "HDR10 + DV 8.1";
        case PlaysAs::hlg:
            return "HLG";
        case PlaysAs::hdr10:
            return "HDR10";
        case PlaysAs::hdr10Plus:
            return "HDR10+";
        case PlaysAs::sdr:
        case PlaysAs::sdrOnly:
            return "SDR";
        case PlaysAs::mpeg4Part2Simple:
            return "MPEG-4 Part 2";
    }
    return "";
}

// An output that copies the coded video; `record` as (profile, compatibility id).
struct OutputMaker {
    // Held by reference: the maker must not outlive the facts. It is used here as a local or a
    // temporary.
    const VideoFacts& facts;

    // Sets the entry, range and summary only. The Dolby Vision record and the transform keep their
    // defaults, so a caller that wants either has to set it afterwards.
    VideoOutput copy(Entry entry, Range range, std::string summary) const {
        VideoOutput output;
        output.sampleEntry = entry;
        output.videoRange = range;
        output.summary = std::move(summary);
        return output;
    }

    VideoOutput copyWithRecord(Entry entry, std::int64_t profile, std::int64_t compatibilityID, Range range,
                               std::string summary) const {
        VideoOutput output = copy(entry, range, std::move(summary));
        // The level comes from the source, while profile and ID come from the caller, because a
        // conversion changes those two. A profile 7 source at level 6 becomes {8, 6, 1}; without a
        // record the level is 0.
        const std::int64_t level = facts.dolbyVision ? facts.dolbyVision->level : 0;
        output.dolbyVision = VideoOutput::DVRecord{profile, level, compatibilityID};
        return output;
    }
};

// A Dolby Vision record that is on no row: play the base layer alone when it plays.
RemuxPlan baseLayerPlan(const VideoFacts& facts) {
    const auto& record = facts.dolbyVision;
    if (record && (facts.codecName == "hevc" || facts.codecName == "h264")) {
        // Works on a copy, since the summary and the refusal below still need the original record.
        VideoFacts baseFacts = facts;
        baseFacts.dolbyVision.reset();
        // With the record gone, a leftover tag such as dvh1 would match
        // `dv_fourcc_without_record`, whose edit asks for the record to be rebuilt. Switching to
        // the plain code first lets the base layer be judged as ordinary HEVC or H.264.
        baseFacts = applyHeaderEdit(HeaderEdit::dropDolbyVisionFourCC(), std::move(baseFacts));
        const VideoDecision baseDecision = decideVideo(std::move(baseFacts));
        if (baseDecision.playsAs) {
            // The same mapping is reused for the base layer, now on facts whose record was
            // removed. If it refuses, output() is null and control drops to the refusal below.
            RemuxPlan plan = makeRemuxPlan(baseDecision);
            if (const VideoOutput* output = plan.output()) {
                VideoOutput baseOutput = *output;
                // Names the rule that let the base layer play. Profile 8 with ID 3, tagged hvc1,
                // Main 10 and PQ, ends at `hdr10`, so the summary reads "Dolby Vision P8 (CCID 3)
                // isn't on the card → base layer only (hdr10)."
                const RuleID last = baseDecision.steps.empty() ? RuleID::other_video_codec : baseDecision.steps.back();
                baseOutput.summary = "Dolby Vision P" + std::to_string(record->profile) + " (CCID " +
                                     std::to_string(record->compatibilityID) +
                                     ") isn't on the card \u2192 base layer only (" + std::string(rawValue(last)) +
                                     ").";
                return RemuxPlan::remux(std::move(baseOutput));
            }
        }
        // Uses the original facts, so the sentence names the Dolby Vision profile.
        return RemuxPlan::refuse(RefusalCode::noDecoder, noDecoderReason(facts));
    }
    // Codecs that convert but have no row of their own, such as flv1, h263, wmv3 or mjpeg, arrive
    // through `other_video_codec` and are picked up here.
    if (transcodableCodecs().contains(asciiLowercased(facts.codecName))) return transcodeOutput(facts);
    return RemuxPlan::refuse(RefusalCode::noDecoder, noDecoderReason(facts));
}

RemuxPlan vp9Plan(const VideoFacts& facts) {
    // An unknown pixel format counts as decodable. The prefix admits yuv420p and yuv420p10le;
    // yuv444p goes to transcodeOutput instead.
    const bool decodable =
        tvHardwareDecoders().contains("vp9") && (!facts.pixFmt || facts.pixFmt->starts_with("yuv420"));
    if (!decodable) return transcodeOutput(facts);
    const Range range = rangeOf(facts.transfer);
    std::string summary = "VP9 copied: tvOS's VP9 decoder plays it";
    switch (range) {
        case Range::SDR:
            summary += ".";
            break;
        case Range::PQ:
            summary += ", HDR10 kept.";
            break;
        case Range::HLG:
            summary += ", HLG kept.";
            break;
    }
    return RemuxPlan::remux(OutputMaker{facts}.copy(Entry::vp09, range, std::move(summary)));
}

}  // namespace

// Names are lower case, so callers lower-case the codec before looking it up. H.264 and HEVC are
// absent: transcodeOutput refuses them.
const std::set<std::string>& transcodableCodecs() {
    static const std::set<std::string> codecs{
        "av1",  "vp9",  "vp8", "mpeg1video", "mpeg2video", "mpeg4", "msmpeg4v1", "msmpeg4v2", "msmpeg4v3",
        "h263", "flv1", "vc1", "wmv1",       "wmv2",       "wmv3",  "theora",    "mjpeg",     "prores"};
    return codecs;
}

// Read in two places: vp9Plan decides from it whether VP9 can be copied, and transcodeOutput picks
// its speed limit by it.
const std::set<std::string>& tvHardwareDecoders() {
    static const std::set<std::string> codecs{"vp9"};
    return codecs;
}

RemuxPlan makeRemuxPlan(const VideoDecision& decision) {
    const VideoFacts& facts = decision.facts;
    const OutputMaker make{facts};
    // Taken from the facts for rules that don't fix a range. The Dolby Vision rows that keep or
    // write a record name their range themselves.
    const Range range = rangeOf(facts.transfer);
    const Entry avcOrHEVC = isH264(facts) ? Entry::avc1 : Entry::hvc1;
    // The last step is the rule that settled the decision; earlier ones only edited or noted
    // something. A decision without steps is treated as an unknown codec.
    const RuleID last = decision.steps.empty() ? RuleID::other_video_codec : decision.steps.back();

    switch (last) {
        case RuleID::over_ceiling:
            return RemuxPlan::refuse(RefusalCode::overCeiling, overCeilingReason(facts));
        case RuleID::av1_any:
        case RuleID::vp8:
        case RuleID::prores:
        case RuleID::mpeg2_vc1_and_studio:
        case RuleID::mpeg4_part2_in_cap:
        case RuleID::mpeg4_part2_outside_cap:
            // `mpeg4_part2_in_cap` is native in the rule table, yet it is converted here like the
            // others in this group.
            return transcodeOutput(facts);
        case RuleID::vp9_any:
            return vp9Plan(facts);
        case RuleID::hevc_outside_main:
            return RemuxPlan::refuse(RefusalCode::hevcOutsideMain, hevcOutsideMainReason(facts));
        case RuleID::h264_outside_8bit_420:
            return RemuxPlan::refuse(RefusalCode::h264Outside8bit420, h264Outside8bit420Reason(facts));
        case RuleID::h264_pq_or_hlg:
            return RemuxPlan::refuse(RefusalCode::h264HDR, h264HDRReason());
        case RuleID::p5_dvh1:
            // Entry, record and range are written as fixed values here, whatever transfer the
            // facts state; the P8 rows below do the same.
            return RemuxPlan::remux(make.copyWithRecord(Entry::dvh1, 5, 0, Range::PQ, "Dolby Vision P5 passthrough."));
        case RuleID::p8_ccid1_hvc1:
            return RemuxPlan::remux(
                make.copyWithRecord(Entry::hvc1, 8, 1, Range::PQ, "Dolby Vision P8.1 passthrough (HDR10 base)."));
        case RuleID::p8_ccid4_hvc1:
            return RemuxPlan::remux(
                make.copyWithRecord(Entry::hvc1, 8, 4, Range::HLG, "Dolby Vision P8.4 passthrough (HLG base)."));
        case RuleID::p8_ccid2_hvc1:
            return RemuxPlan::remux(
                make.copyWithRecord(Entry::hvc1, 8, 2, Range::SDR, "Dolby Vision P8.2 passthrough (SDR base)."));
        case RuleID::hevc_8bit_pq_or_hlg:
            return RemuxPlan::refuse(RefusalCode::hevc8bitHDR, hevc8bitHDRReason());
        case RuleID::hdr10plus:
        case RuleID::hdr10:
        case RuleID::hlg:
        case RuleID::sdr_hevc_or_avc: {
            // These four rules have no Dolby Vision record to carry, so one plain copy serves them
            // all. The codec word, label and range supply the differences, as in "H.264 SDR
            // passthrough."
            const std::string word = isH264(facts) ? "H.264" : "HEVC";
            return RemuxPlan::remux(
                make.copy(avcOrHEVC, range, word + " " + passthroughLabel(decision.playsAs) + " passthrough."));
        }
        case RuleID::p7: {
            // The output is described as it will be after conversion, profile 8 with ID 1 in hvc1,
            // while the transform tells how to get there. Both must be set: the record alone would
            // describe a stream that was never converted.
            VideoOutput output =
                make.copyWithRecord(Entry::hvc1, 8, 1, Range::PQ,
                                    "Dolby Vision P7 \u2192 P8.1 (enhancement layer dropped, RPU converted).");
            output.transform = Transform::p7ToP81;
            return RemuxPlan::remux(std::move(output));
        }
        case RuleID::p9_avc1:
            return RemuxPlan::remux(
                make.copy(avcOrHEVC, range, "Dolby Vision P9: SDR H.264 base passed through, record dropped."));
        case RuleID::p20:
            return RemuxPlan::refuse(RefusalCode::stereo3D, stereo3DReason());
        case RuleID::legacy:
            // The `legacy` rule fires only when a record exists, so the default merely keeps this
            // from dereferencing an empty optional.
            return RemuxPlan::refuse(RefusalCode::retiredDolbyVision,
                                     retiredDolbyVisionReason(facts.dolbyVision.value_or(VideoFacts::DolbyVision{})));
        case RuleID::other_video_codec:
            return baseLayerPlan(facts);
        case RuleID::non_mp4_container:
        case RuleID::av2:
        case RuleID::vvc:
        case RuleID::evc:
        case RuleID::lcevc:
        case RuleID::apv:
        case RuleID::dv_fourcc_without_record:
        case RuleID::p5_other_fourcc:
        case RuleID::p5_dvhe:
        case RuleID::p8_ccid1_hev1:
        case RuleID::p8_ccid4_hev1:
        case RuleID::p8_dv_fourcc:
        case RuleID::hdr10plus_hev1:
        case RuleID::hdr10_hev1:
        case RuleID::hlg_hev1:
        case RuleID::sdr_hev1:
        case RuleID::avc3_to_avc1:
        case RuleID::p9_other_fourcc:
        case RuleID::p10:
        case RuleID::p8_ccid2_other_fourcc:
            // Three kinds share this refusal: codecs with no conversion (av2, vvc, evc, apv),
            // rules that edit or note and then go on, so they don't normally come last, and `p10`,
            // whose profile `av1_any` catches earlier.
            return RemuxPlan::refuse(RefusalCode::noDecoder, noDecoderReason(facts));
    }
    // Not reached: every rule has its case above.
    return RemuxPlan::refuse(RefusalCode::noDecoder, noDecoderReason(facts));
}

RemuxPlan transcodeOutput(const VideoFacts& facts) {
    const std::string codec = asciiLowercased(facts.codecName);
    // Studio codecs such as dnxhd or cfhd share a rule with mpeg2video but are not in the set, so
    // they end here.
    if (!transcodableCodecs().contains(codec))
        return RemuxPlan::refuse(RefusalCode::transcodeNoDecoder, noDecoderReason(facts));
    // Comes before the speed test, whose product relies on these bounds. Width and height are
    // checked separately, so an upright 2304×4096 is refused although its area fits.
    if (facts.width > 4096 || facts.height > 2304)
        return RemuxPlan::refuse(RefusalCode::transcodeTooLarge, transcodeTooLargeReason(facts));

    const bool hardware = tvHardwareDecoders().contains(codec);
    // Zero, negative or NaN rates count as unknown and are taken as 30.
    const double fps = facts.fps > 0 ? facts.fps : 30;
    // Sizes here are at most 4096×2304, so the real product is exact; it cannot overflow.
    const double rate = static_cast<double>(facts.width) * static_cast<double>(facts.height) * fps;
    // In software, 1920×1080 at 120 fps is 248,832,000 pixels a second and passes; 4096×2304 at 30
    // fps is 283,115,520 and is refused, though at 24 fps it passes.
    const double limit = hardware ? 502640640.0 : 251320320.0;  // 4K at 60 or 30 fps, plus 1%
    if (rate > limit)
        return RemuxPlan::refuse(RefusalCode::transcodeTooFast, transcodeTooFastReason(facts, fps, hardware));

    const Range range = rangeOf(facts.transfer);
    std::string summary = codecDisplayName(facts.codecName) + " \u2192 HEVC: decoded " +
                          (hardware ? "through VA-API" : "in software") + ", encoded in software";
    if (range == Range::PQ) summary += ", HDR10 kept";
    if (range == Range::HLG) summary += ", HLG kept";
    if (facts.dolbyVision)
        summary += ", Dolby Vision P" + std::to_string(facts.dolbyVision->profile) + " layer dropped";
    summary += ".";

    // Made with copy(), so the output carries no Dolby Vision record, in line with the "layer
    // dropped" note.
    VideoOutput output = OutputMaker{facts}.copy(Entry::hvc1, range, std::move(summary));
    output.transform = Transform::transcodeHEVC;
    return RemuxPlan::remux(std::move(output));
}

void to_json(nlohmann::json& json, const RemuxPlan& plan) {
    // The variant has two alternatives, so when there is no refusal the output pointer below is
    // not null.
    if (const Refusal* refusal = plan.refusal())
        json = {{"refuse", {{"_0", refusal->code}, {"reason", refusal->reason}}}};
    else
        json = {{"remux", {{"_0", *plan.output()}}}};
}

void from_json(const nlohmann::json& json, RemuxPlan& plan) {
    using namespace json_fields;
    // Equal answers mean both keys or neither, and both cases are errors. Other keys beside the
    // one expected are ignored.
    if (!json.is_object() || json.contains("refuse") == json.contains("remux"))
        throw JSONReadError("Invalid number of keys found, expected one.");
    if (json.contains("refuse")) {
        // Read into a local first, so an exception halfway leaves `plan` as it was. The other
        // branch does the same.
        Refusal refusal;
        required(json.at("refuse"), "_0", refusal.code);
        required(json.at("refuse"), "reason", refusal.reason);
        plan = RemuxPlan{std::move(refusal)};
    } else {
        VideoOutput output;
        required(json.at("remux"), "_0", output);
        plan = RemuxPlan::remux(std::move(output));
    }
}

}  // namespace velmora
