/*
 * Cuts and normalizes paths as text alone, without asking the file system, so links are not
 * followed.
 */
#include "server/share_paths.h"

namespace velmora {

std::vector<std::string> pathPieces(std::string_view path) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= path.size()) {
        // Without a further "/", `end` is clamped to the size, so `start` passes it and the loop
        // ends.
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) pieces.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string standardizedPath(std::string_view path) {
    std::vector<std::string> kept;
    for (auto& piece : pathPieces(path)) {
        if (piece == ".") continue;
        if (piece == "..") {
            // ".." at the top is dropped: "/../a/./b" becomes "/a/b". A relative path comes out
            // absolute.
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
    const auto pieces = pathPieces(path);
    // "///" gives "/", an empty path gives empty text.
    if (pieces.empty()) return path.empty() ? std::string() : std::string("/");
    return pieces.back();
}

}  // namespace velmora
