#pragma once

#include <nlohmann/json_fwd.hpp>

#include <set>
#include <string>
#include <variant>

#include "media/refusal.h"
#include "media/video_decision.h"
#include "media/video_output.h"

namespace velmora {

// The Velmora app cannot play the video; `reason` is the English sentence.
struct Refusal {
    RefusalCode code = RefusalCode::noDecoder;
    std::string reason;
    bool operator==(const Refusal&) const = default;
};

// What the Velmora app on the Apple TV does with a video sent unchanged: plays
// it as `VideoOutput` describes, or refuses it.
struct RemuxPlan {
    std::variant<Refusal, VideoOutput> value;

    static RemuxPlan refuse(RefusalCode code, std::string reason) { return {Refusal{code, std::move(reason)}}; }
    static RemuxPlan remux(VideoOutput output) { return {std::move(output)}; }

    const VideoOutput* output() const { return std::get_if<VideoOutput>(&value); }
    const Refusal* refusal() const { return std::get_if<Refusal>(&value); }

    bool operator==(const RemuxPlan&) const = default;
};

// ffprobe codec names the Velmora app converts to HEVC itself.
const std::set<std::string>& transcodableCodecs();
// Codecs besides H.264 and HEVC that the Apple TV decodes in hardware.
const std::set<std::string>& tvHardwareDecoders();

// The plan for one decided video. Dolby Vision profile 7 is always converted to 8.1 here.
RemuxPlan makeRemuxPlan(const VideoDecision& decision);

// The plan when the Velmora app converts the video to HEVC itself.
RemuxPlan transcodeOutput(const VideoFacts& facts);

// {"refuse": {"_0": code, "reason": text}} or {"remux": {"_0": output}}.
void to_json(nlohmann::json& json, const RemuxPlan& plan);
void from_json(const nlohmann::json& json, RemuxPlan& plan);

}  // namespace velmora
