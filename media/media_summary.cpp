#include "media/media_summary.h"

#include "media/codec_display_name.h"

namespace velmora {

std::string mediaSummaryLine(const MediaInfo& info) {
    if (!info.video) return info.audio.empty() ? "No streams" : "Audio only";
    const MediaInfo::Video& video = *info.video;

    std::string line = codecDisplayName(video.codec) + " \u00B7 " + std::to_string(video.width) + "\u00D7" +
                       std::to_string(video.height);
    // HDR10 or HLG stands in for the bit depth.
    if (video.colorTransfer == "smpte2084")
        line += " \u00B7 HDR10";
    else if (video.colorTransfer == "arib-std-b67")
        line += " \u00B7 HLG";
    else if (video.bitDepth > 8)
        line += " \u00B7 " + std::to_string(video.bitDepth) + "-bit";
    return line;
}

}  // namespace velmora
