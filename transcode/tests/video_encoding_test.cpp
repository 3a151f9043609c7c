/*
 * Checks that transcodeHardware combines two sources: encoder flags come from the encoder names
 * ffmpeg lists, while hardware decoders are passed on from the machine.
 */
#include "transcode/video_encoding.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(VideoEncoding, EncodersComeFromFFmpegAndDecodersFromTheMachine) {
    const HardwareSupport machine{.hevcEncoder = true, .h264Encoder = true, .hardwareDecoders = {"hevc", "vp9"}};
    struct Case {
        std::set<std::string> encoders;
        bool hevc;
        bool h264;
    };
    // The machine claims both encoders in every case, so a false flag proves that ffmpeg's list
    // overrides it. The VAAPI names don't count in place of libx264.
    for (const auto& c : std::vector<Case>{{{"libx264", "libx265", "aac"}, true, true},
                                           {{"libx264"}, false, true},
                                           {{"libx265", "hevc_vaapi", "h264_vaapi"}, true, false},
                                           {{}, false, false}}) {
        const FFmpegTools tools{"/usr/bin/ffmpeg", "/usr/bin/ffprobe", "5.1", c.encoders};
        EXPECT_EQ(transcodeHardware(tools, machine),
                  (HardwareSupport{.hevcEncoder = c.hevc, .h264Encoder = c.h264, .hardwareDecoders = {"hevc", "vp9"}}))
            << c.encoders.size();
    }
    EXPECT_EQ(SoftwareEncoder().name(), "libx264+libx265");
}

}  // namespace
}  // namespace velmora
