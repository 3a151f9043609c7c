/*
 * Builds the English sentences that say why a video is refused, and maps each refusal code to and
 * from its text name, in JSON too. The sentence functions keep no state: they assemble a string
 * from the facts passed in, using the small helpers at the top and, for several, the shared ending
 * `tail`. noDecoderReason branches for H.264 and HEVC, where the codec alone is not the obstacle.
 * The caller picks code and sentence separately, so nothing here ties one to the other.
 */
#include "media/refusal.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <vector>

#include "base/raw_value_table.h"
#include "media/codec_display_name.h"

namespace velmora {
namespace {

// The strings carry no enumerator beside them, so position alone links a name to its code: this
// list has to keep the order of RefusalCode.
constexpr RawValueTable<RefusalCode, 11> refusalNames{
    {"overCeiling", "hevcOutsideMain", "h264Outside8bit420", "h264HDR", "hevc8bitHDR", "stereo3D", "retiredDolbyVision",
     "noDecoder", "transcodeNoDecoder", "transcodeTooLarge", "transcodeTooFast"}};

// Starts with a comma, so the text before it must be a clause without a full stop. Call sites wrap
// it in std::string to join it with `+`.
constexpr std::string_view tail = ", and Velmora can't convert it, so it can't play this file.";

std::string decimal(std::int64_t value) { return std::to_string(value); }

// "%.0f": C rounding, and no decimal separator for the locale to touch.
std::string wholeNumber(double value) {
    // snprintf never writes past the buffer; a longer number would be cut to 63 characters. 23.976
    // gives "24" and 119.88 gives "120".
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

std::string size(const VideoFacts& facts) { return decimal(facts.width) + "\u00D7" + decimal(facts.height); }

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const std::string& part : parts) {
        // The test is on the text so far, not on the position, so an empty first part adds no
        // separator. No parts give an empty string.
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

// Profile, bit depth and pixel format, those that are known.
std::vector<std::string> formatDetails(const VideoFacts& facts) {
    std::vector<std::string> parts;
    if (facts.profile) parts.push_back(*facts.profile);
    if (facts.bitDepth) parts.push_back(decimal(*facts.bitDepth) + "-bit");
    if (facts.pixFmt) parts.push_back(*facts.pixFmt);
    return parts;
}

std::string dolbyVisionName(const VideoFacts::DolbyVision& record) {
    // The ID is named for profile 8 because the profile alone doesn't settle the case: the
    // `legacy` rule takes 8 only with ID 5, while 8 with ID 1, 2 or 4 has rows that play.
    if (record.profile == 8) return "Profile 8 with compatibility ID " + decimal(record.compatibilityID);
    return "Profile " + decimal(record.profile);
}

std::string containerText(const VideoFacts& facts) { return facts.containerName.value_or("file"); }

// H.264 and HEVC have a decoder; say what keeps this one from it.
std::string avcOrHEVCReason(const VideoFacts& facts) {
    const std::string codec = codecDisplayName(facts.codecName);
    // Dolby Vision is checked first and returns at once, so a video with a record never gets the
    // format details below.
    if (const auto& record = facts.dolbyVision) {
        std::string name = "Profile " + decimal(record->profile);
        if (record->profile == 8) name += " (compatibility ID " + decimal(record->compatibilityID) + ")";
        return "This " + containerText(facts) + " holds " + codec + " video with Dolby Vision " + name +
               ", which Apple TV doesn't play" + std::string(tail);
    }
    // HDR HEVC with neither profile nor pixel format matches no HDR rule, since main10 and
    // mainProfile are both false for it. There would be no details to list, so the sentence names
    // the gap itself.
    if (!facts.profile && !facts.bitDepth && !facts.pixFmt && facts.transfer != VideoFacts::Transfer::sdr)
        return "This " + codec +
               " video is flagged as HDR but states neither its profile nor its bit depth. Apple TV plays HDR "
               "only as 10-bit HEVC (Main 10)" +
               std::string(tail);
    std::vector<std::string> details = formatDetails(facts);
    // The sample entry is added here and not in formatDetails, so the two "outside" sentences stay
    // free of it.
    if (facts.codecTag) details.push_back("sample entry " + *facts.codecTag);
    // Without details the brackets go too, so the text never shows an empty "()".
    std::string described = details.empty() ? "" : " (" + joined(details, ", ") + ")";
    return "This " + containerText(facts) + " holds " + codec + " video" + described +
           " in a form Apple TV doesn't decode" + std::string(tail);
}

}  // namespace

std::string_view rawValue(RefusalCode code) { return refusalNames.name(code); }
std::optional<RefusalCode> refusalCodeFromRawValue(std::string_view raw) { return refusalNames.find(raw); }

const std::array<RefusalCode, 11>& allRefusalCodes() {
    using enum RefusalCode;
    // Static storage keeps the returned reference valid after the call.
    static constexpr std::array<RefusalCode, 11> all{
        overCeiling,        hevcOutsideMain, h264Outside8bit420, h264HDR,           hevc8bitHDR,     stereo3D,
        retiredDolbyVision, noDecoder,       transcodeNoDecoder, transcodeTooLarge, transcodeTooFast};
    return all;
}

void to_json(nlohmann::json& json, RefusalCode code) { refusalNames.write(json, code); }
void from_json(const nlohmann::json& json, RefusalCode& code) { refusalNames.read(json, code); }

std::string overCeilingReason(const VideoFacts& facts) {
    return "This video is " + size(facts) + " at " + wholeNumber(facts.fps) +
           " fps. Apple TV 4K decodes up to 3840\u00D72160 at 60 fps, or as many pixels a second at a smaller size" +
           std::string(tail);
}

// The `hevc_outside_main` rule needs a known profile, bit depth or pixel format to fire, so the
// list has at least one part when that rule leads here. The H.264 sentence below relies on the
// same.
std::string hevcOutsideMainReason(const VideoFacts& facts) {
    return "This HEVC video is " + joined(formatDetails(facts), ", ") +
           ". Apple TV decodes HEVC Main and Main 10 (8- or 10-bit 4:2:0) only" + std::string(tail);
}

std::string h264Outside8bit420Reason(const VideoFacts& facts) {
    return "This H.264 video is " + joined(formatDetails(facts), ", ") + ". Apple TV decodes 8-bit 4:2:0 H.264 only" +
           std::string(tail);
}

// The literal spells out the words of `tail`, as do the next two sentences, so editing `tail`
// leaves these three unchanged.
std::string h264HDRReason() {
    return "This is H.264 flagged as HDR. Apple TV plays HDR only as 10-bit HEVC, and Velmora can't convert it, so "
           "it can't play this file.";
}

std::string hevc8bitHDRReason() {
    return "This is 8-bit HEVC flagged as HDR. Apple TV plays HDR only as 10-bit HEVC (Main 10), and Velmora can't "
           "convert it, so it can't play this file.";
}

std::string stereo3DReason() {
    return "This is stereo 3D video (MV-HEVC / Dolby Vision Profile 20), a Vision Pro format. Apple TV has no "
           "decoder for it, and Velmora can't convert it, so it can't play this file.";
}

std::string retiredDolbyVisionReason(const VideoFacts::DolbyVision& record) {
    return "Dolby Vision " + dolbyVisionName(record) + " is a retired format Apple TV doesn't play" + std::string(tail);
}

// The size in the text repeats the limit that transcodeOutput tests; the two have to change
// together.
std::string transcodeTooLargeReason(const VideoFacts& facts) {
    const std::string name = codecDisplayName(facts.codecName);
    return "This " + name + " video is " + size(facts) + ". Velmora converts " + name +
           " up to 4096\u00D72304 for the Apple TV, so it can't play this file.";
}

// `fps` is passed apart from the facts because transcodeOutput puts 30 in place of an unknown
// rate, and the sentence has to quote the rate that was tested.
std::string transcodeTooFastReason(const VideoFacts& facts, double fps, bool hardwareDecoder) {
    const char* why = hardwareDecoder
                          ? "its decoder keeps up to 4K at 60 fps"
                          : "the Apple TV has no decoder for it and decoding it in software keeps up to 4K at 30 fps";
    return "This " + codecDisplayName(facts.codecName) + " video is " + size(facts) + " at " + wholeNumber(fps) +
           " fps, and " + why + ", so Velmora can't play this file.";
}

std::string noDecoderReason(const VideoFacts& facts) {
    // The comparison is exact, so only these lower-case names take the detailed path.
    if (facts.codecName == "hevc" || facts.codecName == "h264") return avcOrHEVCReason(facts);
    return "This " + containerText(facts) + " holds " + codecDisplayName(facts.codecName) +
           " video. Apple TV only decodes H.264 and HEVC in hardware" + std::string(tail);
}

}  // namespace velmora
