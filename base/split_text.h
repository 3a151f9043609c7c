#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// `text` split at every `separator`, empty parts dropped.
std::vector<std::string> splitDroppingEmpty(std::string_view text, char separator);

}  // namespace velmora
