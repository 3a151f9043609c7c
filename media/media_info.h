#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora {

// What ffprobe found in one video file or media URL.
struct MediaInfo {
    struct Video {
        std::int64_t index = 0;
        std::string codec;  // ffprobe's codec name; empty when none
        std::optional<std::string> profile;
        std::int64_t width = 0;
        std::int64_t height = 0;
        double fps = 0;  // 0, or in (0, 1000)
        std::optional<std::string> pixFmt;
        std::int64_t bitDepth = 8;  // never below 8
        std::optional<std::string> colorTransfer;
        std::optional<std::string> colorPrimaries;
        std::optional<std::string> colorSpace;
        std::optional<std::string> fieldOrder;
        std::int64_t rotation = 0;  // degrees, signed as the file states it
        std::optional<std::int64_t> bitRate;
        bool operator==(const Video&) const = default;
    };

    struct Audio {
        std::int64_t index = 0;
        std::string codec;
        std::optional<std::string> profile;
        std::int64_t channels = 2;
        std::optional<std::string> language;  // never empty, never "und"
        std::optional<std::string> title;
        bool isDefault = false;
        std::optional<std::int64_t> bitRate;
        bool operator==(const Audio&) const = default;
    };

    struct Subtitle {
        std::int64_t index = 0;
        std::string codec;
        std::optional<std::string> language;  // never empty, never "und"
        std::optional<std::string> title;
        bool isDefault = false;
        bool isForced = false;
        bool isHearingImpaired = false;
        bool operator==(const Subtitle&) const = default;
    };

    std::string formatName;  // ffprobe's "format_name"; empty when none
    std::optional<double> duration;
    std::optional<std::int64_t> bitRate;
    std::optional<Video> video;
    std::vector<Audio> audio;
    std::vector<Subtitle> subtitles;

    bool operator==(const MediaInfo&) const = default;
};

// ffprobe codec names of subtitles that are text rather than pictures.
const std::set<std::string>& textSubtitleCodecs();

// JSON forms: keys are the field names; absent optionals are left out, and read
// back from a missing key or a null. Anything else that does not fit throws.
void to_json(nlohmann::json& json, const MediaInfo::Video& video);
void from_json(const nlohmann::json& json, MediaInfo::Video& video);
void to_json(nlohmann::json& json, const MediaInfo::Audio& audio);
void from_json(const nlohmann::json& json, MediaInfo::Audio& audio);
void to_json(nlohmann::json& json, const MediaInfo::Subtitle& subtitle);
void from_json(const nlohmann::json& json, MediaInfo::Subtitle& subtitle);
void to_json(nlohmann::json& json, const MediaInfo& info);
void from_json(const nlohmann::json& json, MediaInfo& info);

}  // namespace velmora
