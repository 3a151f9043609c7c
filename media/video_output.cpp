/*
 * Holds the texts for the enumerations of a video output, builds the HLS codec strings for its
 * Dolby Vision record, and converts the output to and from JSON. One name table per enumeration
 * serves the raw-value lookups in both directions as well as the JSON functions, so a changed text
 * changes them together. The two codec string functions share one prefix builder and require
 * different sample entries, so an output gets at most one of the two strings.
 */
#include "media/video_output.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "base/json_fields.h"
#include "base/raw_value_table.h"

namespace velmora {
namespace {

// The order must match the SwitchRuleID declaration, because allSwitchRuleIDs turns positions in
// this table into enumerators.
constexpr RawValueTable<SwitchRuleID, 9> switchRuleNames{
    {"sw_dv5", "sw_dv7", "sw_dv81", "sw_dv84", "sw_dv82", "sw_hdr10plus", "sw_hdr10", "sw_hlg", "sw_sdr"}};
// These display texts are also the JSON form, so rewording one for the screen changes the stored
// format as well.
constexpr RawValueTable<HDRLayer, 6> layerNames{
    {"Dolby Vision", "HDR10+", "HDR10", "HLG", "converted by Apple TV", "SDR"}};
constexpr RawValueTable<VideoOutput::SampleEntry, 4> sampleEntryNames{{"hvc1", "dvh1", "avc1", "vp09"}};
constexpr RawValueTable<VideoOutput::Transform, 4> transformNames{{"copy", "p7ToP81", "p7BaseLayer", "transcodeHEVC"}};
constexpr RawValueTable<VideoOutput::Range, 3> rangeNames{{"SDR", "PQ", "HLG"}};

std::string dvh1Prefix(const VideoOutput::DVRecord& record) {
    // Large enough for any values: 5 characters for "dvh1.", up to 20 for each 64-bit number, a
    // dot and the terminator make 47.
    char text[48];
    // Pads to at least two digits, so profile 8 and level 9 give "dvh1.08.09", while level 13
    // keeps its two digits. The casts make the arguments match %lld on platforms where
    // std::int64_t is long.
    std::snprintf(text, sizeof text, "dvh1.%02lld.%02lld", static_cast<long long>(record.profile),
                  static_cast<long long>(record.level));
    return text;
}

}  // namespace

std::string_view rawValue(SwitchRuleID id) { return switchRuleNames.name(id); }
std::optional<SwitchRuleID> switchRuleIDFromRawValue(std::string_view raw) { return switchRuleNames.find(raw); }

const std::vector<SwitchRuleID>& allSwitchRuleIDs() {
    // The lambda runs once, on the first call, and later calls return the same vector in
    // declaration order.
    static const std::vector<SwitchRuleID> all = [] {
        std::vector<SwitchRuleID> ids;
        for (std::size_t i = 0; i < switchRuleNames.names.size(); ++i) ids.push_back(static_cast<SwitchRuleID>(i));
        return ids;
    }();
    return all;
}

std::string_view rawValue(HDRLayer layer) { return layerNames.name(layer); }
std::optional<HDRLayer> hdrLayerFromRawValue(std::string_view raw) { return layerNames.find(raw); }
std::string_view rawValue(VideoOutput::SampleEntry entry) { return sampleEntryNames.name(entry); }
std::string_view rawValue(VideoOutput::Transform transform) { return transformNames.name(transform); }
std::string_view rawValue(VideoOutput::Range range) { return rangeNames.name(range); }
std::optional<VideoOutput::SampleEntry> sampleEntryFromRawValue(std::string_view raw) {
    return sampleEntryNames.find(raw);
}
std::optional<VideoOutput::Transform> transformFromRawValue(std::string_view raw) { return transformNames.find(raw); }
std::optional<VideoOutput::Range> rangeFromRawValue(std::string_view raw) { return rangeNames.find(raw); }

std::optional<std::string> dolbyVisionCodecString(const VideoOutput& output) {
    if (output.sampleEntry != VideoOutput::SampleEntry::dvh1 || !output.dolbyVision) return std::nullopt;
    return dvh1Prefix(*output.dolbyVision);
}

// Here the dvh1 string comes second to the hvc1 entry, and the brand tells which base layer lies
// beneath. Profile 8, level 9 and compatibility id 4 give "dvh1.08.09/db4h". The profile itself is
// not checked; only the compatibility id chooses the brand.
std::optional<std::string> supplementalCodecString(const VideoOutput& output) {
    if (output.sampleEntry != VideoOutput::SampleEntry::hvc1 || !output.dolbyVision) return std::nullopt;
    const char* brand = nullptr;
    switch (output.dolbyVision->compatibilityID) {
        case 1:
            brand = "db1p";
            break;
        case 2:
            brand = "db2g";
            break;
        case 4:
            brand = "db4h";
            break;
        // Ids without a brand, such as 0 for profile 5 or 6 for profile 7, yield no string at all
        // instead of one without a suffix.
        default:
            return std::nullopt;
    }
    return dvh1Prefix(*output.dolbyVision) + "/" + brand;
}

void to_json(nlohmann::json& json, SwitchRuleID id) { switchRuleNames.write(json, id); }
void from_json(const nlohmann::json& json, SwitchRuleID& id) { switchRuleNames.read(json, id); }
void to_json(nlohmann::json& json, HDRLayer layer) { layerNames.write(json, layer); }
void from_json(const nlohmann::json& json, HDRLayer& layer) { layerNames.read(json, layer); }
void to_json(nlohmann::json& json, VideoOutput::SampleEntry entry) { sampleEntryNames.write(json, entry); }
void from_json(const nlohmann::json& json, VideoOutput::SampleEntry& entry) { sampleEntryNames.read(json, entry); }
void to_json(nlohmann::json& json, VideoOutput::Transform transform) { transformNames.write(json, transform); }
void from_json(const nlohmann::json& json, VideoOutput::Transform& transform) { transformNames.read(json, transform); }
void to_json(nlohmann::json& json, VideoOutput::Range range) { rangeNames.write(json, range); }
void from_json(const nlohmann::json& json, VideoOutput::Range& range) { rangeNames.read(json, range); }

void to_json(nlohmann::json& json, const VideoOutput::DVRecord& record) {
    // The library turns a list of pairs that each start with a string into an object, not an
    // array.
    json = {{"profile", record.profile}, {"level", record.level}, {"compatibilityID", record.compatibilityID}};
}

void from_json(const nlohmann::json& json, VideoOutput::DVRecord& record) {
    using namespace json_fields;
    required(json, "profile", record.profile);
    required(json, "level", record.level);
    required(json, "compatibilityID", record.compatibilityID);
}

void to_json(nlohmann::json& json, const VideoOutput& output) {
    // Starting from an empty object drops whatever `json` held before, so the key of an absent
    // optional cannot survive from an earlier value.
    json = nlohmann::json::object();
    json["sampleEntry"] = output.sampleEntry;
    json_fields::writeOptional(json, "dolbyVision", output.dolbyVision);
    json["transform"] = output.transform;
    json["videoRange"] = output.videoRange;
    json["summary"] = output.summary;
    json["stripsDolbyVision"] = output.stripsDolbyVision;
    json["stripsHDR10Plus"] = output.stripsHDR10Plus;
    json_fields::writeOptional(json, "layers", output.layers);
    json_fields::writeOptional(json, "switchRule", output.switchRule);
}

// The split between required and optional must mirror to_json: dolbyVision, layers and switchRule
// may be left out there, so requiring one here would reject valid output. A new field has to be
// added to both functions.
void from_json(const nlohmann::json& json, VideoOutput& output) {
    using namespace json_fields;
    required(json, "sampleEntry", output.sampleEntry);
    optional(json, "dolbyVision", output.dolbyVision);
    required(json, "transform", output.transform);
    required(json, "videoRange", output.videoRange);
    required(json, "summary", output.summary);
    required(json, "stripsDolbyVision", output.stripsDolbyVision);
    required(json, "stripsHDR10Plus", output.stripsHDR10Plus);
    optional(json, "layers", output.layers);
    optional(json, "switchRule", output.switchRule);
}

}  // namespace velmora
