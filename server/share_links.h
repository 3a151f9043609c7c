#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"
#include "server/share_registry.h"

namespace velmora {

// Links inside a share are followed only to what lies inside a share (this
// one or another), like a file server that refuses wide links. What a link
// leads elsewhere to (or a dangling link, or a loop) is treated as missing.
// Every check reads the real path of an opened descriptor, so a link swapped
// between the check and the use cannot lead out.

// The real paths of the shares' folders that exist.
std::vector<std::filesystem::path> realShareRoots(const std::vector<Share>& shares);

// `realPath` is one of `roots` or lies below one.
bool liesInsideRoots(const std::filesystem::path& realPath, const std::vector<std::filesystem::path>& roots);

// The path the kernel gives for an open descriptor; nothing when unknown.
std::optional<std::filesystem::path> realPathOf(int descriptor);

struct OpenedItem {
    UniqueFd descriptor;
    struct stat status {};
    bool readable = false;  // opened for reading (else with O_PATH, for its status alone)
};

// Opens `name` inside the folder `folder` (a descriptor, or AT_FDCWD with an
// absolute name), links followed, and keeps it only when it lies inside
// `roots`. It is opened for reading (without blocking on a FIFO) unless
// `pathOnly` is set or reading is not allowed; then with O_PATH.
std::optional<OpenedItem> openInsideShares(int folder, const std::filesystem::path& name,
                                           const std::vector<std::filesystem::path>& roots, bool pathOnly = false);

// Opens `relative` (names joined by "/", none of them "." or ".."; empty for
// the folder itself) below the open folder `folder`, whose real path is
// `realFolder`, as openInsideShares would open the whole path. Where the path
// meets no link, the kernel opens it below the folder, refusing links and
// ".." on the way, so what it opens lies inside by its very path and its real
// path need not be read; a path that meets a link is opened again from
// `realFolder`, following it, and checked against `roots`.
std::optional<OpenedItem> openBelowRealFolder(int folder, std::string_view realFolder, std::string_view relative,
                                              const std::vector<std::filesystem::path>& roots, bool pathOnly = false);

}  // namespace velmora
