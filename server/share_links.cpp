#include "server/share_links.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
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

namespace {

// Kernels before 5.6, and sandboxes that filter it, lack openat2.
std::atomic<bool> openBeneathMissing{false};

// `name` opened below `folder` with no link followed and no way above it;
// -1 with errno set.
int openBeneath(int folder, const char* name, int flags) {
    if (openBeneathMissing.load(std::memory_order_relaxed)) {
        errno = ENOSYS;
        return -1;
    }
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long descriptor = ::syscall(SYS_openat2, folder, name, &how, sizeof how);
    if (descriptor < 0 && errno == ENOSYS) openBeneathMissing.store(true, std::memory_order_relaxed);
    return static_cast<int>(descriptor);
}

}  // namespace

std::optional<OpenedItem> openBelowRealFolder(int folder, std::string_view realFolder, std::string_view relative,
                                              const std::vector<std::filesystem::path>& roots, bool pathOnly) {
    // Built on the stack: this runs for every file a TV asks for. Room for
    // the whole path, which the fallback below needs.
    std::array<char, PATH_MAX> path;
    const bool slash = !relative.empty() && !realFolder.ends_with('/');
    const std::size_t length = realFolder.size() + (slash ? 1 : 0) + relative.size();
    if (length >= path.size()) return std::nullopt;
    char* end = std::copy(realFolder.begin(), realFolder.end(), path.data());
    if (slash) *end++ = '/';
    const char* name = relative.empty() ? "." : end;
    end = std::copy(relative.begin(), relative.end(), end);
    *end = '\0';

    OpenedItem item;
    if (!pathOnly) {
        item.descriptor = UniqueFd(openBeneath(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        item.readable = item.descriptor.get() >= 0;
    }
    if (!item.readable && (pathOnly || errno == EACCES))
        item.descriptor = UniqueFd(openBeneath(folder, name, O_PATH | O_CLOEXEC));
    if (item.descriptor.get() >= 0) {
        if (::fstat(item.descriptor.get(), &item.status) != 0) return std::nullopt;
        return item;
    }
    // Missing, or not a folder on the way: following links changes nothing.
    if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return std::nullopt;
    // A link on the way (ELOOP, or EXDEV for an absolute one), or no openat2.
    return openInsideShares(AT_FDCWD, path.data(), roots, pathOnly);
}

}  // namespace velmora
