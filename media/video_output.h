#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Dynamic-range switching rules; raw values are the case names.
enum class SwitchRuleID { sw_dv5, sw_dv7, sw_dv81, sw_dv84, sw_dv82, sw_hdr10plus, sw_hdr10, sw_hlg, sw_sdr };

// Dynamic-range layers an output track offers; raw values are the display texts.
enum class HDRLayer { dolbyVision, hdr10Plus, hdr10, hlg, converted, sdr };

std::string_view rawValue(SwitchRuleID id);
std::optional<SwitchRuleID> switchRuleIDFromRawValue(std::string_view raw);
const std::vector<SwitchRuleID>& allSwitchRuleIDs();
std::string_view rawValue(HDRLayer layer);
std::optional<HDRLayer> hdrLayerFromRawValue(std::string_view raw);

// The video track the Velmora app on the Apple TV ends up with.
struct VideoOutput {
    enum class SampleEntry { hvc1, dvh1, avc1, vp09 };

    enum class Transform {
        copy,           // only the headers change
        p7ToP81,        // enhancement layer dropped, RPU converted to profile 8.1
        p7BaseLayer,    // enhancement layer and RPU dropped
        transcodeHEVC,  // the app decodes and encodes HEVC itself
    };

    enum class Range { SDR, PQ, HLG };

    struct DVRecord {
        std::int64_t profile = 0;
        std::int64_t level = 0;
        std::int64_t compatibilityID = 0;
        bool operator==(const DVRecord&) const = default;
    };

    SampleEntry sampleEntry = SampleEntry::hvc1;
    std::optional<DVRecord> dolbyVision;
    Transform transform = Transform::copy;
    Range videoRange = Range::SDR;
    std::string summary;
    bool stripsDolbyVision = false;
    bool stripsHDR10Plus = false;
    std::optional<std::vector<HDRLayer>> layers;
    std::optional<SwitchRuleID> switchRule;

    bool operator==(const VideoOutput&) const = default;
};

std::string_view rawValue(VideoOutput::SampleEntry entry);
std::string_view rawValue(VideoOutput::Transform transform);
std::string_view rawValue(VideoOutput::Range range);
std::optional<VideoOutput::SampleEntry> sampleEntryFromRawValue(std::string_view raw);
std::optional<VideoOutput::Transform> transformFromRawValue(std::string_view raw);
std::optional<VideoOutput::Range> rangeFromRawValue(std::string_view raw);

// HLS CODECS value of a dvh1 output with a record ("dvh1.05.06"); nothing otherwise.
std::optional<std::string> dolbyVisionCodecString(const VideoOutput& output);
// HLS SUPPLEMENTAL-CODECS value of an hvc1 output whose record has compatibility
// id 1, 2 or 4 ("dvh1.08.06/db1p"); nothing otherwise.
std::optional<std::string> supplementalCodecString(const VideoOutput& output);

// JSON forms: keys are the field names, absent optionals are left out,
// enumerations are their raw values.
void to_json(nlohmann::json& json, SwitchRuleID id);
void from_json(const nlohmann::json& json, SwitchRuleID& id);
void to_json(nlohmann::json& json, HDRLayer layer);
void from_json(const nlohmann::json& json, HDRLayer& layer);
void to_json(nlohmann::json& json, VideoOutput::SampleEntry entry);
void from_json(const nlohmann::json& json, VideoOutput::SampleEntry& entry);
void to_json(nlohmann::json& json, VideoOutput::Transform transform);
void from_json(const nlohmann::json& json, VideoOutput::Transform& transform);
void to_json(nlohmann::json& json, VideoOutput::Range range);
void from_json(const nlohmann::json& json, VideoOutput::Range& range);
void to_json(nlohmann::json& json, const VideoOutput::DVRecord& record);
void from_json(const nlohmann::json& json, VideoOutput::DVRecord& record);
void to_json(nlohmann::json& json, const VideoOutput& output);
void from_json(const nlohmann::json& json, VideoOutput& output);

}  // namespace velmora
