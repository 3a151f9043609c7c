#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace velmora {

// The lower-case file-name extensions that count as videos in folder
// listings and library scans. Lower-case the extension before looking it up.
const std::unordered_set<std::string>& videoFileExtensions();

// The lower-cased extension of `name` is one of the video extensions.
bool hasVideoExtension(std::string_view name);

}  // namespace velmora
