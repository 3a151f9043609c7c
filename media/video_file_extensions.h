#pragma once

#include <string>
#include <unordered_set>

namespace velmora {

// The lower-case file-name extensions that count as videos in folder
// listings and library scans. Lower-case the extension before looking it up.
const std::unordered_set<std::string>& videoFileExtensions();

}  // namespace velmora
