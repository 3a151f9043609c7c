#pragma once

#include <cstdint>
#include <optional>

namespace velmora {

// The process's limits on open descriptors (RLIMIT_NOFILE).
struct OpenFileLimit {
    std::uint64_t soft = 0;
    std::uint64_t hard = 0;  // UINT64_MAX when unlimited

    bool operator==(const OpenFileLimit&) const = default;
};

std::optional<OpenFileLimit> openFileLimit();

// Raises the soft limit to the hard one, so that many connections fit; gives
// the limits before and after. Nothing when they cannot be read; `after`
// equals `before` when raising failed.
struct RaisedOpenFileLimit {
    OpenFileLimit before;
    OpenFileLimit after;
};
std::optional<RaisedOpenFileLimit> raiseOpenFileLimit();

}  // namespace velmora
