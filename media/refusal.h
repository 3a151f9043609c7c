#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "media/video_facts.h"

namespace velmora {

// Why the Velmora app cannot play a video sent unchanged, or cannot convert it
// itself. Raw values are the case names.
enum class RefusalCode {
    overCeiling,
    hevcOutsideMain,
    h264Outside8bit420,
    h264HDR,
    hevc8bitHDR,
    stereo3D,
    retiredDolbyVision,
    noDecoder,
    transcodeNoDecoder,
    transcodeTooLarge,
    transcodeTooFast,
};

std::string_view rawValue(RefusalCode code);
std::optional<RefusalCode> refusalCodeFromRawValue(std::string_view raw);
const std::array<RefusalCode, 11>& allRefusalCodes();

void to_json(nlohmann::json& json, RefusalCode code);
void from_json(const nlohmann::json& json, RefusalCode& code);

// The refusal sentences, one per reason.
std::string overCeilingReason(const VideoFacts& facts);
std::string hevcOutsideMainReason(const VideoFacts& facts);
std::string h264Outside8bit420Reason(const VideoFacts& facts);
std::string h264HDRReason();
std::string hevc8bitHDRReason();
std::string stereo3DReason();
std::string retiredDolbyVisionReason(const VideoFacts::DolbyVision& record);
std::string transcodeTooLargeReason(const VideoFacts& facts);
std::string transcodeTooFastReason(const VideoFacts& facts, double fps, bool hardwareDecoder);

// The sentence for a video without a decoder. For H.264 and HEVC (which the Apple
// TV does decode) it names what actually stops the video instead.
std::string noDecoderReason(const VideoFacts& facts);

}  // namespace velmora
