/*
 * Splits a requested file name into base and extension, and text at a separator.
 */
#include "server/route_file_name.h"

#include <filesystem>

namespace velmora {

RouteFileName::RouteFileName(std::string_view name) {
    std::filesystem::path path{std::string(name)};
    std::string extension = path.extension().string();
    // "a.tar.gz" gives "a.tar" and "gz". "name." has only a dot as its extension and ".name" has
    // none, so both stay whole in `base`.
    if (extension.size() > 1) {
        this->extension = extension.substr(1);
        base = std::string(name.substr(0, name.size() - extension.size()));
    } else {
        base = std::string(name);
    }
}

std::vector<std::string> splitDroppingEmpty(std::string_view text, char separator) {
    std::vector<std::string> parts;
    while (true) {
        auto mark = text.find(separator);
        auto part = text.substr(0, mark);
        if (!part.empty()) parts.emplace_back(part);
        // Must come before the next line, where npos + 1 would wrap to 0 and the loop would never
        // end.
        if (mark == std::string_view::npos) break;
        text.remove_prefix(mark + 1);
    }
    return parts;
}

}  // namespace velmora
