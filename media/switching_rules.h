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

// `output` with its switching rule and layers filled in from the decision's
// facts; nothing else changes.
VideoOutput finalizeVideoOutput(VideoOutput output, const VideoFacts& facts);

}  // namespace velmora
