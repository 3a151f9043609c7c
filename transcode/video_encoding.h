#pragma once

// The video encoder that the transcode manager and each session hold. Its
// name goes into session ids, so a change of encoder makes new sessions; the
// options of a run come from the plan (transcode_arguments.h), not from it.

#include <string>

#include "media/ffmpeg_tools.h"
#include "transcode/hardware_support.h"

namespace velmora {

class VideoEncoding {
public:
    virtual ~VideoEncoding() = default;
    virtual std::string name() const = 0;
};

// ffmpeg's software encoders: libx264 for H.264, libx265 for HEVC.
class SoftwareEncoder final : public VideoEncoding {
public:
    std::string name() const override { return "libx264+libx265"; }
};

// What a plan may count on: the encoders are those of the located ffmpeg
// ("libx265", "libx264"), the hardware decoders those that VA-API offers on
// `machine`'s render node (none without one).
HardwareSupport transcodeHardware(const FFmpegTools& tools, const HardwareSupport& machine);

}  // namespace velmora
