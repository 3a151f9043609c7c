#pragma once

#include <optional>
#include <string_view>

namespace velmora {

// Bits per component of an ffprobe pixel format name ("yuv420p10le" → 10,
// "nv12" → 8, "p010le" → 10); nothing for a name it does not know.
std::optional<int> pixelFormatDepth(std::string_view name);

}  // namespace velmora
