/*
 * Turns a probed media description into the fixed recipe for one transcode, then derives slot
 * counts, bandwidth figures, an identity text and JSON from it. makeTranscodePlan refuses unusable
 * input first, then settles picture size, codec and frame rate before the bit rate, because the
 * rate is computed from them. Audio and subtitle tracks are mapped one by one, up to their caps.
 * The later functions read only the finished plan, so the slot numbers, lengths and rates they
 * give agree with each other. No state is kept between calls.
 */
#include "transcode/transcode_plan.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/ascii_case.h"
#include "base/json_fields.h"
#include "media/codec_display_name.h"
#include "transcode/language_names.h"
#include "transcode/transcode_service.h"

namespace velmora {
namespace {

// Length in seconds of every slot but the last. It also sets the longest accepted video: 100000
// slots of 6 s, or 600000 s.
constexpr double slotLength = 6.0;

bool isHDR(TranscodePlan::Range range) { return range != TranscodePlan::Range::SDR; }

// Only the two HDR transfer names are recognised. An absent or unknown transfer compares unequal
// to both and is treated as SDR.
TranscodePlan::Range rangeOfTransfer(const std::optional<std::string>& transfer) {
    if (transfer == "smpte2084") return TranscodePlan::Range::PQ;
    if (transfer == "arib-std-b67") return TranscodePlan::Range::HLG;
    return TranscodePlan::Range::SDR;
}

// Even, at least 2, never above the source.
std::int64_t evenSide(std::int64_t side, double scale) {
    // Halving before the floor and doubling after it gives an even number, which 4:2:0 video
    // needs. With scale 0.9375 a side of 2160 becomes 2025, half of that is floored to 1012, and
    // the result is 2024.
    const auto even = static_cast<std::int64_t>(2 * std::floor(static_cast<double>(side) * scale / 2));
    return std::max<std::int64_t>(even, 2);
}

std::int64_t videoBitRate(const TranscodePlan::Video& video, TranscodeSettings::Quality quality,
                          std::optional<std::int64_t> sourceRate) {
    // HEVC is given about two thirds of the H.264 budget for the same picture, and HDR adds 15
    // percent to either.
    double bitsPerPixel = video.codec == TranscodePlan::Video::Codec::hevc ? 0.065 : 0.1;
    if (isHDR(video.range)) bitsPerPixel *= 1.15;
    // Motion costs less than its frame count once past 30 frames a second.
    const double rate = video.frameRate <= 30 ? video.frameRate : 30 + (video.frameRate - 30) * 0.5;
    // Very slow video is budgeted as if it ran at 10 frames a second. At the other end, 60 frames
    // count as 45.
    const double weightedRate = std::max(10.0, rate);
    double limit =
        bitsPerPixel * (static_cast<double>(video.width * video.height) * weightedRate) * qualityFactor(quality);
    // Spending more than twice the source's rate gains nothing visible. An unknown or zero source
    // rate sets no cap.
    if (sourceRate && *sourceRate > 0) limit = std::min(limit, 2.0 * static_cast<double>(*sourceRate));
    // The floor comes after the source cap and wins over it: a 500 kbit/s source is capped to 1
    // Mbit/s, then raised to 1.5 Mbit/s.
    limit = limit <= 1500000 ? 1500000 : std::min(limit, 60000000.0);
    return static_cast<std::int64_t>(limit);
}

std::string layoutWord(const TranscodePlan::Audio& audio) {
    if (audio.atmos) return "Atmos";
    if (audio.channels == 1) return "Mono";
    if (audio.channels <= 2) return "Stereo";
    if (audio.channels <= 6) return "5.1";
    return "7.1";
}

TranscodePlan::Subtitle planSubtitle(const MediaInfo::Subtitle& source) {
    TranscodePlan::Subtitle subtitle;
    subtitle.sourceIndex = source.index;
    subtitle.language = normalizeLanguageCode(source.language);
    subtitle.forced = source.isForced;
    subtitle.sdh = source.isHearingImpaired;
    // A usable title is taken word for word and returned early, so forced and SDH suffixes are not
    // added to it; the flags still carry that information.
    if (source.title && isNonBlankTitle(*source.title)) {
        subtitle.name = *source.title;
        return subtitle;
    }
    subtitle.name = trackDisplayName(std::nullopt, source.language, "Subtitles");
    // A blank title was chosen by someone: it gets no suffix.
    if (!source.title) {
        if (source.isForced) subtitle.name += " (Forced)";
        if (source.isHearingImpaired) subtitle.name += " SDH";
    }
    return subtitle;
}

}  // namespace

// These words go into both the fingerprint and the JSON, so changing one changes session ids as
// well as the output for readers.
std::string_view rawValue(TranscodePlan::Range range) {
    switch (range) {
        case TranscodePlan::Range::PQ:
            return "PQ";
        case TranscodePlan::Range::HLG:
            return "HLG";
        case TranscodePlan::Range::SDR:
            break;
    }
    return "SDR";
}

std::string_view rawValue(TranscodePlan::Video::Codec codec) {
    return codec == TranscodePlan::Video::Codec::hevc ? "hevc" : "h264";
}

std::string_view rawValue(TranscodePlan::Audio::Mode mode) {
    switch (mode) {
        case TranscodePlan::Audio::Mode::aac:
            return "aac";
        case TranscodePlan::Audio::Mode::eac3:
            return "eac3";
        case TranscodePlan::Audio::Mode::copy:
            break;
    }
    return "copy";
}

// Multiplies the bit rate before its limits are applied, so at very low or very high rates two
// qualities can end up equal.
double qualityFactor(TranscodeSettings::Quality quality) {
    switch (quality) {
        case TranscodeSettings::Quality::efficient:
            return 0.7;
        case TranscodeSettings::Quality::high:
            return 1.5;
        case TranscodeSettings::Quality::balanced:
            break;
    }
    return 1.0;
}

// HDR output gets one fixed set of tags whatever the source says about primaries and matrix. SDR
// output keeps the source's own tags where it can.
ColorTags planColorTags(TranscodePlan::Range range, const MediaInfo::Video& source, std::int64_t outputHeight) {
    switch (range) {
        case TranscodePlan::Range::PQ:
            return {"bt2020", "smpte2084", "bt2020nc"};
        case TranscodePlan::Range::HLG:
            return {"bt2020", "arib-std-b67", "bt2020nc"};
        case TranscodePlan::Range::SDR:
            break;
    }
    // Only these SDR transfers are passed on. Any other is dropped here, and then becomes bt709
    // from 720 lines up or stays untagged below.
    std::optional<std::string> transfer;
    if (source.colorTransfer == "bt709" || source.colorTransfer == "smpte170m" || source.colorTransfer == "bt470bg")
        transfer = source.colorTransfer;
    ColorTags tags{source.colorPrimaries, transfer, source.colorSpace};
    // Below 720 lines an untagged picture is left to the player's default.
    if (outputHeight >= 720) {
        for (auto* tag : {&std::get<0>(tags), &std::get<1>(tags), &std::get<2>(tags)})
            if (!*tag) *tag = "bt709";
    }
    return tags;
}

// Copies what can be kept as it is and re-encodes the rest: up to two channels to AAC, more to
// E-AC-3. The order of the tests matters, since a copied track keeps its channel count while the
// later branches choose one.
TranscodePlan::Audio planAudioTrack(const MediaInfo::Audio& source, bool isDefault) {
    using Mode = TranscodePlan::Audio::Mode;
    TranscodePlan::Audio audio;
    audio.sourceIndex = source.index;
    audio.sourceCodec = source.codec;
    audio.isDefault = isDefault;
    audio.language = normalizeLanguageCode(source.language);
    const std::int64_t channels = source.channels;
    if (source.codec == "ac3" || source.codec == "eac3") {
        audio.mode = Mode::copy;
        audio.codecs = source.codec == "ac3" ? "ac-3" : "ec-3";
        audio.channels = channels;
        // The source's rate may be missing; a typical one stands in, because the bandwidth sums
        // need a number for each track.
        audio.bitRate = source.bitRate.value_or(channels >= 3 ? 640000 : 192000);
    } else if (source.codec == "aac" && (!source.profile || *source.profile == "LC")) {
        // Reached for AAC with profile "LC" or none given. Other AAC profiles fall through and are
        // re-encoded by channel count.
        audio.mode = Mode::copy;
        audio.codecs = "mp4a.40.2";
        audio.channels = channels;
        audio.bitRate = source.bitRate.value_or(192000);
    } else if (channels <= 2) {
        audio.mode = Mode::aac;
        audio.codecs = "mp4a.40.2";
        // Anything but exactly two channels becomes mono here, including a reported count of 0.
        audio.channels = channels == 2 ? 2 : 1;
        audio.bitRate = audio.channels == 1 ? 96000 : 192000;
    } else {
        audio.mode = Mode::eac3;
        audio.codecs = "ec-3";
        // Six channels whatever the source has, so a 7.1 DTS track is mixed down to 5.1.
        audio.channels = 6;
        audio.bitRate = 640000;
    }
    audio.atmos =
        source.codec == "eac3" && source.profile && asciiLowercased(*source.profile).find("atmos") != std::string::npos;
    if (source.title) {
        audio.name = trackDisplayName(source.title, source.language, "Audio");
    } else {
        // Without a title the layout word tells apart tracks of the same language. It reads
        // channels and atmos, so the name is built last.
        audio.name = trackDisplayName(std::nullopt, source.language, "Audio") + " " + layoutWord(audio);
    }
    return audio;
}

TranscodePlan makeTranscodePlan(const std::string& title, const MediaInfo& info, TranscodeSettings::Quality quality,
                                bool allowSoftwareDecode, const HardwareSupport& hardware) {
    if (!info.video) throw TranscodeRefusal("This file has no video to transcode.");
    // Not finite or absurdly long is a broken probe: it would ask for billions of slots.
    if (!info.duration || !std::isfinite(*info.duration) || !(*info.duration > 0) ||
        *info.duration > static_cast<double>(maxSegmentCount) * slotLength) {
        throw TranscodeRefusal("ffprobe can't tell how long this file is, so it can't be streamed.");
    }
    // Both encoders are demanded up front, although a single plan uses just one of them.
    if (!hardware.hevcEncoder || !hardware.h264Encoder)
        throw TranscodeRefusal("The companion's ffmpeg has no libx265 and libx264 encoders for HEVC and H.264.");
    const MediaInfo::Video& source = *info.video;
    // A missing hardware decoder is only a refusal when software decoding is not allowed;
    // otherwise the plan records the choice in hardwareDecode.
    const bool hardwareDecode = hardware.hardwareDecoders.contains(source.codec);
    if (!hardwareDecode && !allowSoftwareDecode) {
        throw TranscodeRefusal("This computer has no hardware decoder for " + codecDisplayName(source.codec) +
                               ". Allow software decoding in Settings \u2192 Transcoding to play it.");
    }

    TranscodePlan::Video video;
    video.sourceIndex = source.index;
    video.sourceCodec = source.codec;
    video.hardwareDecode = hardwareDecode;
    video.range = rangeOfTransfer(source.colorTransfer);

    // The output is in display orientation.
    std::int64_t width = source.width;
    std::int64_t height = source.height;
    // Quarter turns in either direction leave a remainder of 90: -90, 90 and 270 all swap the
    // sides, while 180 does not.
    if (std::abs(source.rotation) % 180 == 90) std::swap(width, height);
    // The smaller ratio keeps both sides inside 3840x2160, and the 1.0 prevents enlarging.
    // 4096x2160 gives 0.9375, so 3840x2024. Sides below 2 count as 1, which avoids dividing by
    // zero.
    const double scale = std::min({3840.0 / static_cast<double>(width < 2 ? 1 : width),
                                   2160.0 / static_cast<double>(height < 2 ? 1 : height), 1.0});
    video.width = evenSide(width, scale);
    video.height = evenSide(height, scale);

    const bool hdr = isHDR(video.range);
    // H.264 is kept for 8-bit SDR within 1920x1080; the sides are judged after rotation and
    // scaling.
    video.codec = source.bitDepth > 8 || hdr || video.width > 1920 || video.height > 1080
                      ? TranscodePlan::Video::Codec::hevc
                      : TranscodePlan::Video::Codec::h264;
    // HDR is encoded in ten bits even when the source reports eight, as fewer would show banding.
    video.tenBit = source.bitDepth > 8 || hdr;

    // An unknown rate is taken as 30 for budgeting only, and sets no cap.
    const double rate = source.fps > 0 ? source.fps : 30.0;
    // The half frame of slack leaves 59.94 and 60 untouched; 120 is capped to 60.
    if (source.fps > 60.5) video.fpsCap = 60.0;
    video.frameRate = video.fpsCap ? std::min(rate, 60.0) : rate;

    // Falls back to the whole file's rate when the video stream has none of its own.
    video.bitRate = videoBitRate(video, quality, source.bitRate ? source.bitRate : info.bitRate);
    video.maxRate = static_cast<std::int64_t>(static_cast<double>(video.bitRate) * 1.5);
    std::tie(video.colorPrimaries, video.colorTransfer, video.colorSpace) =
        planColorTags(video.range, source, video.height);
    // Compared with the rotated size, so it is also true when only an odd side was trimmed, as
    // from 1919 to 1918.
    video.scales = video.width != width || video.height != height;
    // The four interlaced field orders. Progressive, unknown or absent orders leave the picture
    // alone.
    video.deinterlace = source.fieldOrder == "tt" || source.fieldOrder == "bb" || source.fieldOrder == "tb" ||
                        source.fieldOrder == "bt";

    TranscodePlan plan;
    plan.title = title;
    plan.duration = *info.duration;
    plan.video = std::move(video);

    // The first flagged track wins when several are flagged, and the first track stands in when
    // none is, so two renditions can't both be the default.
    const auto flagged = std::find_if(info.audio.begin(), info.audio.end(),
                                      [](const MediaInfo::Audio& audio) { return audio.isDefault; });
    const auto defaultPosition = flagged == info.audio.end() ? 0 : flagged - info.audio.begin();
    for (std::int64_t position = 0; position < std::ssize(info.audio) && position < maxAudioRenditions; ++position)
        plan.audio.push_back(planAudioTrack(info.audio[position], position == defaultPosition));

    for (const auto& subtitle : info.subtitles) {
        // Tested before the codec, but only accepted tracks count towards the cap: skipped picture
        // subtitles take no place.
        if (std::ssize(plan.subtitles) == maxSubtitleRenditions) break;
        if (textSubtitleCodecs().contains(subtitle.codec)) plan.subtitles.push_back(planSubtitle(subtitle));
    }
    plan.segmentLength = slotLength;
    plan.timelineOffset = 10.0;
    return plan;
}

// 60.4 s holds 10 whole slots with 0.4 s over, so there are 10; 60.6 s gives 11. A 0.3 s video has
// no whole slot and still gets one. The duration limit in makeTranscodePlan keeps the conversion
// to an integer in range.
std::int64_t segmentCount(const TranscodePlan& plan) {
    const auto whole = static_cast<std::int64_t>(plan.duration / plan.segmentLength);
    const double rest = plan.duration - plan.segmentLength * static_cast<double>(whole);
    return std::max<std::int64_t>(rest > 0.5 ? whole + 1 : whole, 1);
}

// The last slot takes whatever remains, which may exceed the slot length: for 60.4 s, slot 9
// starts at 54 and lasts 6.4 s. The minimum keeps the result positive.
double slotDuration(const TranscodePlan& plan, std::int64_t slot) {
    if (slot < segmentCount(plan) - 1) return plan.segmentLength;
    return std::max(plan.duration - plan.segmentLength * static_cast<double>(slot), 0.001);
}

double targetDuration(const TranscodePlan& plan) {
    // Only the last slot can differ from the slot length, so comparing those two is enough. A
    // single 3 s slot gives 3, not 6.
    const std::int64_t count = segmentCount(plan);
    const double last = slotDuration(plan, count - 1);
    return count > 1 ? std::max(plan.segmentLength, last) : last;
}

namespace {
std::int64_t audioBandwidth(const TranscodePlan& plan) {
    std::int64_t sum = 0;
    // Sums all renditions, not just the default one, so the figure covers whichever track is
    // chosen.
    for (const auto& audio : plan.audio) sum += audio.bitRate;
    return sum;
}
}  // namespace

std::int64_t peakBandwidth(const TranscodePlan& plan) { return plan.video.maxRate + audioBandwidth(plan); }
std::int64_t averageBandwidth(const TranscodePlan& plan) { return plan.video.bitRate + audioBandwidth(plan); }

std::string shortestDecimal(double value) {
    char digits[64];
    // Without a precision argument, to_chars writes the shortest text that reads back exactly, and
    // it ignores the locale, so ids don't depend on the computer's language.
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    std::string text(digits, end);
    // Only text made of digits and a sign gets ".0"; a point or an exponent already marks it as a
    // decimal number.
    if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
    return text;
}

std::string threeDecimals(double value) {
    // The largest double has 309 digits before the point, so sign, point and three decimals fit
    // too.
    char digits[400];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 3).ptr;
    return std::string(digits, end);
}

// Session ids depend on this text, so any change to its fields, order or number format gives the
// same source a new id.
std::string planFingerprint(const TranscodePlan& plan) {
    const auto& video = plan.video;
    std::string audio;
    for (const auto& rendition : plan.audio) {
        if (!audio.empty()) audio += ',';
        audio += std::to_string(rendition.sourceIndex) + ":" + std::string(rawValue(rendition.mode)) + ":" +
                 std::to_string(rendition.channels) + ":" + std::to_string(rendition.bitRate);
    }
    std::string subtitles;
    for (const auto& subtitle : plan.subtitles) {
        if (!subtitles.empty()) subtitles += ',';
        subtitles += std::to_string(subtitle.sourceIndex);
    }
    const auto flag = [](bool value) { return value ? "true" : "false"; };
    // For example "v2|h264|false|1920x1080|4976640|SDR|false|0.0|6.0|1:aac:2:192000|2", where 0.0
    // means no frame rate cap. Title, track names and colour tags are left out, so plans that
    // differ only in those share a fingerprint.
    return "v2|" + std::string(rawValue(video.codec)) + "|" + flag(video.tenBit) + "|" + std::to_string(video.width) +
           "x" + std::to_string(video.height) + "|" + std::to_string(video.bitRate) + "|" +
           std::string(rawValue(video.range)) + "|" + flag(video.deinterlace) + "|" +
           shortestDecimal(video.fpsCap.value_or(0.0)) + "|" + shortestDecimal(plan.segmentLength) + "|" + audio + "|" +
           subtitles;
}

std::string planSummary(const TranscodePlan::Video& video) {
    std::string summary = video.codec == TranscodePlan::Video::Codec::hevc ? "HEVC" : "H.264";
    if (video.tenBit) summary += " 10-bit";
    // SDR adds no word, so ten-bit SDR reads "HEVC 10-bit".
    if (video.range == TranscodePlan::Range::PQ) summary += " HDR10";
    if (video.range == TranscodePlan::Range::HLG) summary += " HLG";
    return summary;
}

// Found by nlohmann::json through argument-dependent lookup, so it must stay in the namespace of
// TranscodePlan.
void to_json(nlohmann::json& json, const TranscodePlan& plan) {
    using json_fields::writeOptional;
    const auto& video = plan.video;
    nlohmann::json videoJSON{
        {"sourceIndex", video.sourceIndex},
        {"sourceCodec", video.sourceCodec},
        {"codec", rawValue(video.codec)},
        {"tenBit", video.tenBit},
        {"width", video.width},
        {"height", video.height},
        {"scales", video.scales},
        {"deinterlace", video.deinterlace},
        {"frameRate", video.frameRate},
        {"range", rawValue(video.range)},
        {"bitRate", video.bitRate},
        {"maxRate", video.maxRate},
        {"hardwareDecode", video.hardwareDecode},
    };
    writeOptional(videoJSON, "fpsCap", video.fpsCap);
    writeOptional(videoJSON, "colorPrimaries", video.colorPrimaries);
    writeOptional(videoJSON, "colorTransfer", video.colorTransfer);
    writeOptional(videoJSON, "colorSpace", video.colorSpace);

    // Made an array explicitly so that a plan without audio writes [] rather than null; the
    // subtitles do the same.
    nlohmann::json audio = nlohmann::json::array();
    for (const auto& rendition : plan.audio) {
        nlohmann::json entry{
            {"sourceIndex", rendition.sourceIndex},
            {"sourceCodec", rendition.sourceCodec},
            {"mode", rawValue(rendition.mode)},
            {"channels", rendition.channels},
            {"bitRate", rendition.bitRate},
            {"codecs", rendition.codecs},
            {"atmos", rendition.atmos},
            {"name", rendition.name},
            {"isDefault", rendition.isDefault},
        };
        writeOptional(entry, "language", rendition.language);
        audio.push_back(std::move(entry));
    }
    nlohmann::json subtitles = nlohmann::json::array();
    for (const auto& subtitle : plan.subtitles) {
        nlohmann::json entry{{"sourceIndex", subtitle.sourceIndex},
                             {"name", subtitle.name},
                             {"forced", subtitle.forced},
                             {"sdh", subtitle.sdh}};
        writeOptional(entry, "language", subtitle.language);
        subtitles.push_back(std::move(entry));
    }
    // The parts are moved in, so each must be complete by now, optional fields included.
    json = {{"title", plan.title},
            {"duration", plan.duration},
            {"video", std::move(videoJSON)},
            {"audio", std::move(audio)},
            {"subtitles", std::move(subtitles)},
            {"segmentLength", plan.segmentLength},
            {"timelineOffset", plan.timelineOffset}};
}

}  // namespace velmora
