#include "server/share_links.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

namespace velmora {

std::vector<std::filesystem::path> realShareRoots(const std::vector<Share>& shares) {
    std::vector<std::filesystem::path> roots;
    for (const auto& share : shares) {
        std::error_code error;
        auto root = std::filesystem::canonical(share.path, error);
        if (!error) roots.push_back(std::move(root));
    }
    return roots;
}

bool liesInsideRoots(const std::filesystem::path& realPath, const std::vector<std::filesystem::path>& roots) {
    const std::string& path = realPath.native();
    for (const auto& root : roots) {
        const std::string& prefix = root.native();
        if (path == prefix) return true;
        if (path.size() > prefix.size() && path.starts_with(prefix) &&
            (prefix.ends_with('/') || path[prefix.size()] == '/'))
            return true;
    }
    return false;
}

std::optional<std::filesystem::path> realPathOf(int descriptor) {
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    std::array<char, 4097> buffer{};
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size() - 1);
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size() - 1) return std::nullopt;
    std::filesystem::path path(std::string(buffer.data(), static_cast<std::size_t>(length)));
    // A file removed meanwhile reads "PATH (deleted)"; it is not served.
    if (!path.is_absolute() || path.native().ends_with(" (deleted)")) return std::nullopt;
    return path;
}

std::optional<OpenedItem> openInsideShares(int folder, const std::filesystem::path& name,
                                           const std::vector<std::filesystem::path>& roots, bool pathOnly) {
    OpenedItem item;
    if (!pathOnly) {
        item.descriptor = UniqueFd(::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        item.readable = item.descriptor.get() >= 0;
        if (!item.readable && errno != EACCES) return std::nullopt;
    }
    if (!item.readable) item.descriptor = UniqueFd(::openat(folder, name.c_str(), O_PATH | O_CLOEXEC));
    if (item.descriptor.get() < 0) return std::nullopt;  // missing, dangling, a loop
    if (::fstat(item.descriptor.get(), &item.status) != 0) return std::nullopt;
    const auto real = realPathOf(item.descriptor.get());
    if (!real || !liesInsideRoots(*real, roots)) return std::nullopt;
    return item;
}

}  // namespace velmora
