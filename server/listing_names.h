#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace velmora {

// Base name to the names that have it, in the list's order.
std::map<std::string, std::vector<std::string>> namesByBaseName(const std::vector<std::string>& names);

// The ".m3u8" name of each source's synthetic entry: base name + ".m3u8"
// when that is unambiguous and free among `taken` (the folder's file names),
// else the whole name + ".m3u8".
std::map<std::string, std::string> virtualPlaylistNames(const std::vector<std::string>& sources,
                                                        const std::set<std::string>& taken);

}  // namespace velmora
