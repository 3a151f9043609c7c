#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// What the playability rules judge about one video: its main video stream,
// the container around it and its first audio stream, as ffprobe reports them.
struct VideoFacts {
    enum class Container { mp4, mov, mkv, webm, mpegts, other };
    enum class Transfer { sdr, pq, hlg };

    // The Dolby Vision configuration record of the stream.
    struct DolbyVision {
        std::int64_t profile = 0;
        std::int64_t level = 0;
        std::int64_t compatibilityID = 0;  // base-layer signal compatibility id
        bool elPresent = false;            // an enhancement layer is present
        bool operator==(const DolbyVision&) const = default;
    };

    struct Audio {
        std::string codecName;  // empty when not reported
        std::optional<std::string> profile;
        std::optional<std::int64_t> channels;
        std::optional<std::int64_t> sampleRate;  // Hz
        std::optional<std::int64_t> bitRate;     // bits per second
        bool operator==(const Audio&) const = default;
    };

    Container container = Container::other;
    std::optional<std::string> containerName;
    std::string codecName;                // "hevc", "h264", ...; empty when none is named
    std::optional<std::string> codecTag;  // MP4 sample entry, MP4-family containers only
    std::optional<std::string> profile;
    std::optional<std::int64_t> level;  // HEVC and H.264 only
    std::optional<bool> highTier;
    std::optional<std::string> pixFmt;
    std::optional<std::int64_t> bitDepth;
    std::int64_t width = 0;
    std::int64_t height = 0;
    double fps = 0;  // 0 when no usable rate is reported
    Transfer transfer = Transfer::sdr;
    std::optional<std::int64_t> bitRate;
    std::optional<DolbyVision> dolbyVision;
    bool hasRPU = false;  // frame side data carries a Dolby Vision RPU
    std::optional<std::int64_t> rpuProfile;
    bool hasHDR10PlusSEI = false;
    bool isMultiview = false;
    bool hasLCEVC = false;
    std::optional<Audio> audio;

    bool operator==(const VideoFacts&) const = default;
};

// Raw values are the case names ("mp4", "pq", ...).
std::string_view rawValue(VideoFacts::Container container);
std::string_view rawValue(VideoFacts::Transfer transfer);
std::optional<VideoFacts::Container> containerFromRawValue(std::string_view raw);
std::optional<VideoFacts::Transfer> transferFromRawValue(std::string_view raw);

// mp4 and mov.
bool isMP4Family(VideoFacts::Container container);

// The facts of ffprobe's top-level JSON ("streams" and "format") for the file at
// `path` (only its ending is read); nothing when there is no eligible video stream.
// `frames` is an array of frame objects with their "side_data_list".
std::optional<VideoFacts> videoFactsFromProbeJSON(const nlohmann::json& probe, std::string_view path);
std::optional<VideoFacts> videoFactsFromProbeJSON(const nlohmann::json& probe, const nlohmann::json& frames,
                                                  std::string_view path);

// width × height as a double; sizes from outside input never wrap around 64 bits.
double pixelCount(std::int64_t width, std::int64_t height);

// The Dolby Vision level (1 to 13) for a picture size and frame rate.
int dolbyVisionLevel(std::int64_t width, std::int64_t height, double fps);

// The configuration record implied by the RPU's profile, or nothing without one.
std::optional<VideoFacts::DolbyVision> outputDolbyVisionRecord(const VideoFacts& facts);

// JSON forms: keys are the field names, absent optionals are left out,
// enumerations are their raw values.
void to_json(nlohmann::json& json, VideoFacts::Container container);
void from_json(const nlohmann::json& json, VideoFacts::Container& container);
void to_json(nlohmann::json& json, VideoFacts::Transfer transfer);
void from_json(const nlohmann::json& json, VideoFacts::Transfer& transfer);
void to_json(nlohmann::json& json, const VideoFacts::DolbyVision& record);
void from_json(const nlohmann::json& json, VideoFacts::DolbyVision& record);
void to_json(nlohmann::json& json, const VideoFacts::Audio& audio);
void from_json(const nlohmann::json& json, VideoFacts::Audio& audio);
void to_json(nlohmann::json& json, const VideoFacts& facts);
void from_json(const nlohmann::json& json, VideoFacts& facts);

}  // namespace velmora
