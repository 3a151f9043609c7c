#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// What happens to one audio track of a relayed stream.
enum class PathBAudioPlan { passthrough, reencodeEAC3, reencodeFLAC, objectAudioAPAC };

// Raw values are the case names.
std::string_view rawValue(PathBAudioPlan plan);
void to_json(nlohmann::json& json, PathBAudioPlan plan);
void from_json(const nlohmann::json& json, PathBAudioPlan& plan);

// An MPEG-4 AudioSpecificConfig's object type and channel configuration.
struct AACConfig {
    std::int64_t objectType = 0;
    std::int64_t channelConfiguration = 0;
    bool operator==(const AACConfig&) const = default;
};

// The audio track asked about; the lookup reads only `codecName`.
struct AudioTrackFacts {
    std::string codecName;
    std::optional<std::int64_t> profile;
    std::optional<AACConfig> aacConfig;
    bool objects = false;
    std::optional<std::int64_t> sampleRate;
    bool operator==(const AudioTrackFacts&) const = default;
};

namespace AudioRemuxPolicy {

struct Row {
    std::vector<std::string> codecs;  // lower-case; an entry ending in "_" matches every name it begins
    std::string appleTV;              // the Apple TV's support, in a few words
    PathBAudioPlan plan;
    std::string note;
};

// The fixed rows, in lookup order.
const std::vector<Row>& audioPolicyRows();

// The plan of the first row naming the track's codec (case ignored); E-AC-3 when
// no row does. Object audio is not offered.
PathBAudioPlan pathBAudioPlan(const AudioTrackFacts& track);

}  // namespace AudioRemuxPolicy

using AudioRemuxPolicy::pathBAudioPlan;

}  // namespace velmora
