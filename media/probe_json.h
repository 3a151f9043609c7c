#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "media/media_info.h"

namespace velmora {

// Readers of ffprobe's JSON ("-show_format -show_streams"). None of them fails:
// missing or mistyped values take their defaults or stay absent.

MediaInfo mediaInfoFromProbeJSON(const nlohmann::json& probe);

MediaInfo::Video videoInfoFromStream(const nlohmann::json& stream);
MediaInfo::Audio audioInfoFromStream(const nlohmann::json& stream);
MediaInfo::Subtitle subtitleInfoFromStream(const nlohmann::json& stream);

// The stream's text tags under lower-cased names (Matroska writes "BPS", "LANGUAGE").
std::map<std::string, std::string> streamTags(const nlohmann::json& stream);

// The "language" tag unless it is empty or "und".
std::optional<std::string> streamLanguage(const std::map<std::string, std::string>& tags);

// The stream's disposition entry `key` reads as the integer 1.
bool dispositionFlag(const nlohmann::json& stream, std::string_view key);

// Bits per sample: the depth of the pixel format when it is known, else
// "bits_per_raw_sample" when that is 9 or more; never below 8.
std::int64_t bitDepthFromStream(const std::optional<std::string>& pixFmt, const nlohmann::json& stream);

// A display matrix's "rotation": an integer, or a finite number truncated toward zero.
std::optional<std::int64_t> displayMatrixRotation(const nlohmann::json& value);

}  // namespace velmora
