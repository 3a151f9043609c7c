#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace velmora {

// What the Velmora app is playing, as its "status" call answers. Reading throws
// JSONReadError when "playing" is missing or not a Boolean, or an optional key holds
// the wrong type; null reads as absent, unknown keys are ignored. Writing leaves
// absent fields out.
struct TVStatus {
    bool playing = false;
    std::optional<std::string> title;
    std::optional<std::string> url;
    std::optional<double> position;  // seconds
    std::optional<double> duration;  // seconds

    bool operator==(const TVStatus&) const = default;
};

void to_json(nlohmann::json& json, const TVStatus& status);
void from_json(const nlohmann::json& json, TVStatus& status);

}  // namespace velmora
