#pragma once

#include <string>

#include "media/media_info.h"

namespace velmora {

// One line for lists and the play screen: "HEVC · 3840×2160 · HDR10",
// "Audio only" or "No streams".
std::string mediaSummaryLine(const MediaInfo& info);

// "m:ss" below an hour, "h:mm:ss" from an hour on, "–:––" for negative or non-finite values.
std::string formatDuration(double seconds);

}  // namespace velmora
