#pragma once

// What one transcode produces, fixed once per video: output size, codec, bit
// depth, frame rate, bit rates, colour tags, deinterlacing, the audio and
// subtitle renditions, the slot length and the output timeline's offset.
//
//   TranscodePlan plan = makeTranscodePlan(title, info, quality, allowSoftwareDecode, hardware);
//
// makeTranscodePlan throws TranscodeRefusal with the user's sentence, the
// first that applies of:
//   "This file has no video to transcode."
//   "ffprobe can't tell how long this file is, so it can't be streamed."
//     (also for a duration that is not finite or longer than 100,000 slots)
//   "The companion's ffmpeg has no libx265 and libx264 encoders for HEVC and H.264."
//   "This computer has no hardware decoder for <codec>. Allow software
//    decoding in Settings → Transcoding to play it."
// Everything here is a pure function of its arguments.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "media/media_info.h"
#include "transcode/hardware_support.h"
#include "transcode/transcode_settings.h"

namespace velmora {

struct TranscodePlan {
    enum class Range { SDR, PQ, HLG };

    struct Video {
        enum class Codec { h264, hevc };

        std::int64_t sourceIndex = 0;
        std::string sourceCodec;
        Codec codec = Codec::h264;
        bool tenBit = false;
        std::int64_t width = 2;
        std::int64_t height = 2;
        bool scales = false;
        bool deinterlace = false;
        std::optional<double> fpsCap;
        double frameRate = 30;
        Range range = Range::SDR;
        std::optional<std::string> colorPrimaries;
        std::optional<std::string> colorTransfer;
        std::optional<std::string> colorSpace;
        std::int64_t bitRate = 0;
        std::int64_t maxRate = 0;
        bool hardwareDecode = false;

        bool operator==(const Video&) const = default;
    };

    struct Audio {
        enum class Mode { copy, aac, eac3 };

        std::int64_t sourceIndex = 0;
        std::string sourceCodec;
        Mode mode = Mode::copy;
        std::int64_t channels = 2;
        std::int64_t bitRate = 0;
        std::string codecs;  // its entry in the HLS CODECS attribute
        bool atmos = false;
        std::string name;
        std::optional<std::string> language;
        bool isDefault = false;

        bool operator==(const Audio&) const = default;
    };

    struct Subtitle {
        std::int64_t sourceIndex = 0;
        std::string name;
        std::optional<std::string> language;
        bool forced = false;
        bool sdh = false;  // for the deaf and hard of hearing

        bool operator==(const Subtitle&) const = default;
    };

    std::string title;
    double duration = 0;  // seconds, > 0
    Video video;
    std::vector<Audio> audio;         // at most 8, in source order
    std::vector<Subtitle> subtitles;  // at most 16 text tracks, in source order
    double segmentLength = 6.0;       // the slot length
    double timelineOffset = 10.0;     // added to every output timestamp

    bool operator==(const TranscodePlan&) const = default;
};

inline constexpr std::int64_t maxAudioRenditions = 8;
inline constexpr std::int64_t maxSubtitleRenditions = 16;
// A longer duration is taken for a broken probe.
inline constexpr std::int64_t maxSegmentCount = 100000;

std::string_view rawValue(TranscodePlan::Range range);
std::string_view rawValue(TranscodePlan::Video::Codec codec);
std::string_view rawValue(TranscodePlan::Audio::Mode mode);
double qualityFactor(TranscodeSettings::Quality quality);

TranscodePlan makeTranscodePlan(const std::string& title, const MediaInfo& info, TranscodeSettings::Quality quality,
                                bool allowSoftwareDecode, const HardwareSupport& hardware);

// Slots of the plan: a rest of at most half a second joins the last slot; at least 1.
std::int64_t segmentCount(const TranscodePlan& plan);
// Slot `slot` lasts segmentLength, the last one the rest of the video (at least 0.001 s).
double slotDuration(const TranscodePlan& plan, std::int64_t slot);
// The longest slot.
double targetDuration(const TranscodePlan& plan);
// Video peak (average) rate plus every audio rendition's rate, bits per second.
std::int64_t peakBandwidth(const TranscodePlan& plan);
std::int64_t averageBandwidth(const TranscodePlan& plan);
// The text that stands for the plan in a session id.
std::string planFingerprint(const TranscodePlan& plan);
// "H.264", "HEVC 10-bit HDR10", "HEVC 10-bit HLG" ...
std::string planSummary(const TranscodePlan::Video& video);

// The colour tags written into the output: primaries, transfer, colour space.
using ColorTags = std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>>;
ColorTags planColorTags(TranscodePlan::Range range, const MediaInfo::Video& source, std::int64_t outputHeight);
TranscodePlan::Audio planAudioTrack(const MediaInfo::Audio& source, bool isDefault);

// The shortest text that reads back as `value`, with ".0" for whole numbers ("6.0", "23.976").
std::string shortestDecimal(double value);
// `value` with exactly three decimals and a point ("30.000").
std::string threeDecimals(double value);

// Keys are the field names; absent optionals are left out; enumerations are
// their raw values.
void to_json(nlohmann::json& json, const TranscodePlan& plan);

}  // namespace velmora
