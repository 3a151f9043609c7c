#include "server/listing_names.h"

#include "base/ascii_case.h"
#include "media/video_file_extensions.h"

namespace velmora {
namespace {

// Position of the extension's "." or npos.
std::size_t extensionDot(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::string_view::npos;
    return dot;
}

}  // namespace

std::string baseName(std::string_view name) {
    const std::size_t dot = extensionDot(name);
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string pathExtension(std::string_view name) {
    const std::size_t dot = extensionDot(name);
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

std::string lowercasedExtension(std::string_view name) { return asciiLowercased(pathExtension(name)); }

bool hasVideoExtension(std::string_view name) { return videoFileExtensions().contains(lowercasedExtension(name)); }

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
        const bool alone = groups.at(base).size() == 1;
        names[source] = alone && !taken.contains(candidate) ? candidate : source + ".m3u8";
    }
    return names;
}

}  // namespace velmora
