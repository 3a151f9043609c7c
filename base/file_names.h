#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// `path` without "." and ".." segments, doubled or trailing "/"; links are
// not resolved. The root stays "/".
std::string standardizedPath(std::string_view path);

// The last component, ignoring trailing "/"; "/" for the root.
std::string lastPathComponent(std::string_view path);

}  // namespace velmora
