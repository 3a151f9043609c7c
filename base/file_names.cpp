#include "base/file_names.h"

#include "base/split_text.h"

namespace velmora {

std::string standardizedPath(std::string_view path) {
    std::vector<std::string> kept;
    for (auto& piece : splitDroppingEmpty(path, '/')) {
        if (piece == ".") continue;
        if (piece == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(std::move(piece));
    }
    if (kept.empty()) return "/";
    std::string result;
    for (const auto& piece : kept) result += "/" + piece;
    return result;
}

std::string lastPathComponent(std::string_view path) {
    const auto pieces = splitDroppingEmpty(path, '/');
    if (pieces.empty()) return path.empty() ? std::string() : std::string("/");
    return pieces.back();
}

}  // namespace velmora
