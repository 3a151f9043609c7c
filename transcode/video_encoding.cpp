/*
 * Merges two sources into one support record: the encoder flags come from the ffmpeg tools, the
 * hardware decoders from the machine.
 */
#include "transcode/video_encoding.h"

namespace velmora {

HardwareSupport transcodeHardware(const FFmpegTools& tools, const HardwareSupport& machine) {
    return {.hevcEncoder = tools.encoders.contains("libx265"),
            .h264Encoder = tools.encoders.contains("libx264"),
            .hardwareDecoders = machine.hardwareDecoders};
}

}  // namespace velmora
