#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// --- Readers of single ffprobe values ---

// The member `key` of `object`; a null value when `object` is no object or lacks the key.
const nlohmann::json& jsonMember(const nlohmann::json& object, std::string_view key);

// The text of a JSON string; anything else is absent.
std::optional<std::string> jsonText(const nlohmann::json& value);

// An integer from a JSON number that is exactly an integer, or from a decimal
// string (optional sign, digits only, within 64 bits).
std::optional<std::int64_t> jsonInt(const nlohmann::json& value);

// A finite real from a string that parses whole (C locale) or from a JSON number.
// "nan" and "inf" count as absent.
std::optional<double> jsonDouble(const nlohmann::json& value);

// "30000/1001" → 29.97...; 0 for anything that is not two numbers with a positive divisor.
double parseRational(const nlohmann::json& value);

// The smaller of the rates in (0, 240], or 0 when neither qualifies.
double pickFrameRate(double rFrameRate, double avgFrameRate);

// The first video stream of "streams" that is not an attached picture, or null.
// The pointer refers into `probe`.
const nlohmann::json* firstVideoStream(const nlohmann::json& probe);

// The objects among the elements of `value`; none when it is no array.
// The pointers refer into `value`.
std::vector<const nlohmann::json*> objectsOf(const nlohmann::json& value);

// The text of a JSON string, else `fallback`.
std::string textOr(const nlohmann::json& value, std::string fallback = {});

// The stream's "attached_pic" disposition is set (a cover image, not the video).
bool isAttachedPicture(const nlohmann::json& stream);

}  // namespace velmora
