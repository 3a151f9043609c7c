/*
 * Carries a TV status to and from JSON through the to_json and from_json hooks that nlohmann's
 * library finds by argument type; both directions must keep the same five key names.
 */
#include "tv/tv_status.h"

#include "base/json_fields.h"

namespace velmora {

void to_json(nlohmann::json& json, const TVStatus& status) {
    // Assigning replaces whatever the value held with a fresh object, so this comes before the
    // optional fields are added.
    json = {{"playing", status.playing}};
    json_fields::writeOptional(json, "title", status.title);
    json_fields::writeOptional(json, "url", status.url);
    json_fields::writeOptional(json, "position", status.position);
    json_fields::writeOptional(json, "duration", status.duration);
}

void from_json(const nlohmann::json& json, TVStatus& status) {
    json_fields::required(json, "playing", status.playing);
    json_fields::optional(json, "title", status.title);
    json_fields::optional(json, "url", status.url);
    json_fields::optional(json, "position", status.position);
    json_fields::optional(json, "duration", status.duration);
}

}  // namespace velmora
