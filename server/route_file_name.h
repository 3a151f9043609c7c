#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// A requested file name taken apart: the name without its last extension,
// that extension (letter case kept, no dot), and the base split at "_".
struct RouteFileName {
    std::string base;
    std::string extension;

    explicit RouteFileName(std::string_view name);
};

// `text` split at every `separator`, empty parts dropped.
std::vector<std::string> splitDroppingEmpty(std::string_view text, char separator);

}  // namespace velmora
