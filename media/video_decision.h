#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

#include "media/rule.h"
#include "media/video_facts.h"

namespace velmora {

// The result of walking the rule table over one video's facts.
struct VideoDecision {
    std::vector<RuleID> steps;       // rules that fired, ending with the one that stopped the walk
    VideoFacts facts;                // the facts after every header edit on the way
    std::optional<PlaysAs> playsAs;  // set only when a native rule stopped the walk
    std::vector<std::string> notes;

    bool operator==(const VideoDecision&) const = default;
};

// Walks the rule table over `facts`.
VideoDecision decideVideo(VideoFacts facts);

// `facts` with the header edit applied.
VideoFacts applyHeaderEdit(const HeaderEdit& edit, VideoFacts facts);

// The raw values of the steps joined by " → "; empty without steps.
std::string decisionTrace(const VideoDecision& decision);

void to_json(nlohmann::json& json, const VideoDecision& decision);
void from_json(const nlohmann::json& json, VideoDecision& decision);

}  // namespace velmora
