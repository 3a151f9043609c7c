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

// "film" for "film.mkv"; a name without an extension (or only a leading or
// trailing ".") is its own base name.
std::string baseName(std::string_view name);
// "mkv" for "film.mkv"; empty when there is none.
std::string pathExtension(std::string_view name);
// The extension in ASCII lower case.
std::string lowercasedExtension(std::string_view name);

// One visible path component: false for "", ".", "..", hidden names and
// names holding "/" or NUL. Share names and every component below a share
// must pass it.
bool isVisiblePathComponent(std::string_view name);

}  // namespace velmora
