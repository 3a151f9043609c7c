#pragma once

#include <vector>

#include "media/video_facts.h"
#include "media/video_output.h"

namespace velmora {

struct SwitchRuleAndLayers {
    SwitchRuleID rule;
    std::vector<HDRLayer> layers;
    bool operator==(const SwitchRuleAndLayers&) const = default;
};

// The switching rule and dynamic-range layers of an output; `hdr10PlusSEI` is
// whether the source carries HDR10+ metadata.
SwitchRuleAndLayers switchRuleAndLayers(const VideoOutput& output, bool hdr10PlusSEI);

// Display options of a relayed output; every option is on for the relay.
inline constexpr unsigned allDisplayOptions = 15;

// `output` with its switching rule and layers filled in from the decision's
// facts; nothing else changes. The rule and layers do not depend on
// `displayOptions` (the relay passes every option on).
VideoOutput finalizeVideoOutput(VideoOutput output, const VideoFacts& facts,
                                unsigned displayOptions = allDisplayOptions);

}  // namespace velmora
