#pragma once

#include <string>
#include <string_view>

namespace velmora {

// FNV-1a 64-bit hash of the UTF-8 bytes, lower-case hex without leading
// zeros. Stream ids and sent-file tokens are made with it, so the same
// text gives the same id in every run.
std::string stableID(std::string_view text);

}  // namespace velmora
