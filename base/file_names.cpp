/*
 * Splits names and slash-separated paths purely as text, without asking the file system. Base name
 * and extension rest on the same dot search, so they agree on where a name divides; the path
 * functions work on the pieces between slashes.
 */
#include "base/file_names.h"

#include "base/ascii_case.h"
#include "base/split_text.h"

namespace velmora {
namespace {

// Position of the extension's "." or npos.
std::size_t extensionDot(std::string_view name) {
    // The last dot decides: "a.tar.gz" divides into "a.tar" and "gz".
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

std::string standardizedPath(std::string_view path) {
    std::vector<std::string> kept;
    for (auto& piece : splitDroppingEmpty(path, '/')) {
        if (piece == ".") continue;
        if (piece == "..") {
            // At the root ".." has nothing to remove and is dropped, so "/../a" gives "/a".
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(std::move(piece));
    }
    if (kept.empty()) return "/";
    std::string result;
    // Each piece gets a leading "/", so a relative "a/b" also comes out as "/a/b".
    for (const auto& piece : kept) result += "/" + piece;
    return result;
}

std::string lastPathComponent(std::string_view path) {
    const auto pieces = splitDroppingEmpty(path, '/');
    if (pieces.empty()) return path.empty() ? std::string() : std::string("/");
    return pieces.back();
}

bool isVisiblePathComponent(std::string_view name) {
    if (name.empty()) return false;
    if (name == "." || name == "..") return false;
    if (name.front() == '.') return false;
    if (name.find('/') != std::string_view::npos) return false;
    // A C string call would stop at the NUL and see a shorter name.
    if (name.find('\0') != std::string_view::npos) return false;
    return true;
}

}  // namespace velmora
