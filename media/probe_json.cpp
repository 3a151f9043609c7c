/*
 * Turns ffprobe's parsed JSON into the MediaInfo structs. mediaInfoFromProbeJSON picks the streams
 * and passes each to the builder for its type, and the builders look a field up with jsonMember
 * and convert it with readers such as jsonText and jsonInt. A failed lookup gives a JSON null,
 * which those readers report as absent, so lookups nest without checks and the default is chosen
 * where the field is stored. Pointers and references handed back by the lookups point into the
 * caller's JSON or to one shared null, so the probe has to outlive them.
 */
#include "media/probe_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/ascii_case.h"
#include "media/pixel_format_depth.h"

namespace velmora {

using nlohmann::json;
namespace {

bool isDecimalDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A whole text as a finite real in the C locale; an optional leading "+" as strtod takes it.
std::optional<double> parseReal(std::string_view text) {
    // std::from_chars takes no leading "+", so it is dropped here; the second check keeps "+-5"
    // from then passing as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it can't use and also reads "inf" and "nan", so
    // "12abc" needs the end check and "inf" the isfinite one.
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// "streams" when it is an array of objects; anything else counts as no streams.
bool isArrayOfObjects(const nlohmann::json& value) {
    if (!value.is_array()) return false;
    for (const auto& element : value)
        if (!element.is_object()) return false;
    return true;
}

std::optional<std::string> tag(const std::map<std::string, std::string>& tags, const std::string& name) {
    auto found = tags.find(name);
    if (found == tags.end()) return std::nullopt;
    return found->second;
}

// Wrapping the tag's text as a JSON string puts it under jsonInt's rules: "+90" gives 90, "90.5"
// is absent.
std::optional<std::int64_t> decimalInteger(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return jsonInt(nlohmann::json(*text));
}

// ffprobe's frame rates are fractions; rates of 1000 or more are time bases, not rates.
double frameRate(const nlohmann::json& stream) {
    // The average rate is tried first; "0/0" parses to 0 and "90000/1" to 90000, and both fall
    // through to r_frame_rate.
    for (const char* key : {"avg_frame_rate", "r_frame_rate"}) {
        const double rate = parseRational(jsonMember(stream, key));
        if (rate > 0 && rate < 1000) return rate;
    }
    return 0;
}

std::int64_t rotation(const nlohmann::json& stream, const std::map<std::string, std::string>& tags) {
    const nlohmann::json& sideData = jsonMember(stream, "side_data_list");
    if (isArrayOfObjects(sideData)) {
        for (const auto& entry : sideData) {
            if (jsonText(jsonMember(entry, "side_data_type")) != "Display Matrix") continue;
            if (auto degrees = displayMatrixRotation(jsonMember(entry, "rotation"))) return *degrees;
            // Just the first display matrix counts; when its rotation can't be read, the "rotate"
            // tag below decides, and 0 without that.
            break;
        }
    }
    return decimalInteger(tag(tags, "rotate")).value_or(0);
}

}  // namespace

std::map<std::string, std::string> streamTags(const nlohmann::json& stream) {
    std::map<std::string, std::string> tags;
    const nlohmann::json& object = jsonMember(stream, "tags");
    if (!object.is_object()) return tags;
    // Names that differ only in case share one slot. nlohmann's default object iterates in byte
    // order, so "bps" comes after "BPS" and its value stays.
    for (const auto& [name, value] : object.items())
        if (value.is_string()) tags[asciiLowercased(name)] = value.get<std::string>();
    return tags;
}

std::optional<std::string> streamLanguage(const std::map<std::string, std::string>& tags) {
    auto language = tag(tags, "language");
    if (!language || language->empty() || *language == "und") return std::nullopt;
    return language;
}

bool dispositionFlag(const nlohmann::json& stream, std::string_view key) {
    // An absent flag compares unequal to 1, so a stream without a disposition object gives false.
    // Unlike in isAttachedPicture, a 2 does not count as set.
    return jsonInt(jsonMember(jsonMember(stream, "disposition"), key)) == 1;
}

std::int64_t bitDepthFromStream(const std::optional<std::string>& pixFmt, const nlohmann::json& stream) {
    if (pixFmt)
        if (auto depth = pixelFormatDepth(*pixFmt)) return std::max<std::int64_t>(*depth, 8);
    const auto rawSample = jsonInt(jsonMember(stream, "bits_per_raw_sample"));
    return rawSample && *rawSample >= 9 ? *rawSample : 8;
}

std::optional<std::int64_t> displayMatrixRotation(const nlohmann::json& value) {
    // jsonInt goes first so whole numbers keep all 64 bits and a string such as "90" is accepted;
    // a fraction such as -89.9 goes on to be truncated to -89.
    if (auto integer = jsonInt(value)) return integer;
    if (!value.is_number()) return std::nullopt;
    const double number = std::trunc(value.get<double>());
    // 2^63 is the first double past the 64-bit range.
    if (!std::isfinite(number) || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

MediaInfo::Video videoInfoFromStream(const nlohmann::json& stream) {
    const auto tags = streamTags(stream);
    MediaInfo::Video video;
    video.index = jsonInt(jsonMember(stream, "index")).value_or(0);
    video.codec = jsonText(jsonMember(stream, "codec_name")).value_or("");
    video.profile = jsonText(jsonMember(stream, "profile"));
    video.width = jsonInt(jsonMember(stream, "width")).value_or(0);
    video.height = jsonInt(jsonMember(stream, "height")).value_or(0);
    video.fps = frameRate(stream);
    video.pixFmt = jsonText(jsonMember(stream, "pix_fmt"));
    // Reads video.pixFmt, so it has to come after the line that sets it.
    video.bitDepth = bitDepthFromStream(video.pixFmt, stream);
    video.colorTransfer = jsonText(jsonMember(stream, "color_transfer"));
    video.colorPrimaries = jsonText(jsonMember(stream, "color_primaries"));
    video.colorSpace = jsonText(jsonMember(stream, "color_space"));
    video.fieldOrder = jsonText(jsonMember(stream, "field_order"));
    video.rotation = rotation(stream, tags);
    video.bitRate = jsonInt(jsonMember(stream, "bit_rate"));
    // streamTags lower-cased the names, so this finds Matroska's "BPS" too. A bit rate of 0 in the
    // stream counts as present and is kept.
    if (!video.bitRate) video.bitRate = decimalInteger(tag(tags, "bps"));
    return video;
}

MediaInfo::Audio audioInfoFromStream(const nlohmann::json& stream) {
    const auto tags = streamTags(stream);
    MediaInfo::Audio audio;
    audio.index = jsonInt(jsonMember(stream, "index")).value_or(0);
    audio.codec = jsonText(jsonMember(stream, "codec_name")).value_or("");
    audio.profile = jsonText(jsonMember(stream, "profile"));
    audio.channels = jsonInt(jsonMember(stream, "channels")).value_or(2);
    audio.language = streamLanguage(tags);
    audio.title = tag(tags, "title");
    audio.isDefault = dispositionFlag(stream, "default");
    audio.bitRate = jsonInt(jsonMember(stream, "bit_rate"));
    return audio;
}

MediaInfo::Subtitle subtitleInfoFromStream(const nlohmann::json& stream) {
    const auto tags = streamTags(stream);
    MediaInfo::Subtitle subtitle;
    subtitle.index = jsonInt(jsonMember(stream, "index")).value_or(0);
    subtitle.codec = jsonText(jsonMember(stream, "codec_name")).value_or("");
    subtitle.language = streamLanguage(tags);
    subtitle.title = tag(tags, "title");
    subtitle.isDefault = dispositionFlag(stream, "default");
    subtitle.isForced = dispositionFlag(stream, "forced");
    subtitle.isHearingImpaired = dispositionFlag(stream, "hearing_impaired");
    return subtitle;
}

MediaInfo mediaInfoFromProbeJSON(const nlohmann::json& probe) {
    MediaInfo info;
    const nlohmann::json& format = jsonMember(probe, "format");
    const nlohmann::json& streams = jsonMember(probe, "streams");

    if (const nlohmann::json* video = firstVideoStream(probe)) info.video = videoInfoFromStream(*video);
    // A single non-object element makes this skip the audio and subtitle streams altogether, while
    // firstVideoStream steps over such elements and may still have found the video.
    if (isArrayOfObjects(streams)) {
        for (const auto& stream : streams) {
            const auto type = jsonText(jsonMember(stream, "codec_type"));
            if (type == "audio") info.audio.push_back(audioInfoFromStream(stream));
            if (type == "subtitle") info.subtitles.push_back(subtitleInfoFromStream(stream));
        }
    }
    info.formatName = jsonText(jsonMember(format, "format_name")).value_or("");
    info.duration = jsonDouble(jsonMember(format, "duration"));
    info.bitRate = jsonInt(jsonMember(format, "bit_rate"));
    return info;
}

const json& jsonMember(const json& object, std::string_view key) {
    // Handed out by reference, so it must outlive the call; a plain local null would dangle.
    static const json missing;
    if (!object.is_object()) return missing;
    const auto found = object.find(std::string(key));
    return found == object.end() ? missing : *found;
}

std::optional<std::string> jsonText(const json& value) {
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

std::optional<std::int64_t> jsonInt(const json& value) {
    // is_number_integer is also true for unsigned values, which need their own range check below:
    // 9223372036854775808 is absent instead of turning negative.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return std::int64_t(number);
    }
    if (value.is_number_float()) {
        // 24.0 gives 24 and 23.976 is absent. The range has to be checked before the cast, which
        // is undefined for values that don't fit.
        const double number = value.get<double>();
        // 2^63 is the first double past the signed 64-bit range.
        if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0 ||
            number >= 9223372036854775808.0)
            return std::nullopt;
        return std::int64_t(number);
    }
    if (!value.is_string()) return std::nullopt;
    std::string_view text = value.get_ref<const std::string&>();
    const bool signedText = text.starts_with('+') || text.starts_with('-');
    // One sign at most: "+-5" leaves "-5" here and fails, as do "" and a lone "-". The "+" is then
    // dropped because from_chars refuses it, while "-" stays for it to read.
    if (!isDecimalDigits(signedText ? text.substr(1) : text)) return std::nullopt;
    if (text.starts_with('+')) text.remove_prefix(1);
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return number;
}

std::optional<double> jsonDouble(const json& value) {
    if (value.is_string()) return parseReal(value.get_ref<const std::string&>());
    if (value.is_number()) {
        const double number = value.get<double>();
        if (std::isfinite(number)) return number;
    }
    return std::nullopt;
}

double parseRational(const json& value) {
    const std::string text = textOr(value);
    std::vector<double> numbers;
    std::string_view rest = text;
    // Empty and unreadable pieces are skipped, not counted: "24//1" still gives 24. "25" leaves
    // one number and "0/0" a zero divisor, so both give 0, as does a JSON number, whose text reads
    // as empty.
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view piece = rest.substr(0, slash);
        if (!piece.empty())
            if (const auto number = parseReal(piece)) numbers.push_back(*number);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    if (numbers.size() == 2 && numbers[1] > 0) return numbers[0] / numbers[1];
    return 0;
}

double pickFrameRate(double rFrameRate, double avgFrameRate) {
    std::optional<double> rate;
    // 60 and 30 give 30; 90000 and 25 give 25. NaN fails the comparisons and is passed over.
    for (const double candidate : {rFrameRate, avgFrameRate})
        if (candidate > 0 && candidate <= 240) rate = rate ? std::min(*rate, candidate) : candidate;
    return rate.value_or(0);
}

std::vector<const nlohmann::json*> objectsOf(const nlohmann::json& value) {
    std::vector<const nlohmann::json*> objects;
    if (!value.is_array()) return objects;
    for (const nlohmann::json& element : value)
        if (element.is_object()) objects.push_back(&element);
    return objects;
}

std::string textOr(const nlohmann::json& value, std::string fallback) {
    return jsonText(value).value_or(std::move(fallback));
}

bool isAttachedPicture(const nlohmann::json& stream) {
    const auto flag = jsonInt(jsonMember(jsonMember(stream, "disposition"), "attached_pic"));
    return flag && *flag != 0;
}

const json* firstVideoStream(const json& probe) {
    // The vector of pointers ends with this function, but the returned pointer refers to the
    // probe's own element and stays good.
    for (const json* stream : objectsOf(jsonMember(probe, "streams")))
        if (jsonText(jsonMember(*stream, "codec_type")) == "video" && !isAttachedPicture(*stream)) return stream;
    return nullptr;
}

}  // namespace velmora
