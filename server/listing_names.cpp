/*
 * Gives each source a ".m3u8" name, grouping the sources by base name first to see which of them
 * would clash.
 */
#include "server/listing_names.h"

#include "base/file_names.h"

namespace velmora {
std::map<std::string, std::vector<std::string>> namesByBaseName(const std::vector<std::string>& names) {
    std::map<std::string, std::vector<std::string>> groups;
    for (const auto& name : names) groups[baseName(name)].push_back(name);
    return groups;
}

std::map<std::string, std::string> virtualPlaylistNames(const std::vector<std::string>& sources,
                                                        const std::set<std::string>& taken) {
    const auto groups = namesByBaseName(sources);
    std::map<std::string, std::string> names;
    for (const auto& source : sources) {
        const std::string base = baseName(source);
        const std::string candidate = base + ".m3u8";
        // The groups come from the same list, so the lookup always succeeds. Two sources with base
        // name "a" both keep their whole names, as in "a.mpd.m3u8".
        const bool alone = groups.at(base).size() == 1;
        names[source] = alone && !taken.contains(candidate) ? candidate : source + ".m3u8";
    }
    return names;
}

}  // namespace velmora
