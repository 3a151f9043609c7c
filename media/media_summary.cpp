/*
 * Two independent formatters turn probed media values into display text; they share no state and
 * give a fixed text for input they cannot describe.
 */
#include "media/media_summary.h"

#include <cmath>
#include <cstdio>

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

std::string formatDuration(double seconds) {
    // The upper limit lies just under 2^63 (about 9.22e18), so the cast below cannot overflow long
    // long.
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= 9.2e18) return "\u2013:\u2013\u2013";
    // The fraction is cut off, not rounded: 59.9 gives "0:59", and 3725.8 becomes 3725, shown as
    // "1:02:05".
    const auto whole = static_cast<long long>(seconds);
    char text[48];
    if (whole < 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, (whole % 3600) / 60, whole % 60);
    }
    return text;
}

}  // namespace velmora
