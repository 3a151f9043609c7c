#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// "film" for "film.mkv"; a name without an extension (or only a leading or
// trailing ".") is its own base name.
std::string baseName(std::string_view name);
// "mkv" for "film.mkv"; empty when there is none.
std::string pathExtension(std::string_view name);
// The extension in ASCII lower case.
std::string lowercasedExtension(std::string_view name);

// The lower-cased extension of `name` is one of the video extensions.
bool hasVideoExtension(std::string_view name);

// Base name to the names that have it, in the list's order.
std::map<std::string, std::vector<std::string>> namesByBaseName(const std::vector<std::string>& names);

// The ".m3u8" name of each source's synthetic entry: base name + ".m3u8"
// when that is unambiguous and free among `taken` (the folder's file names),
// else the whole name + ".m3u8".
std::map<std::string, std::string> virtualPlaylistNames(const std::vector<std::string>& sources,
                                                        const std::set<std::string>& taken);

}  // namespace velmora
