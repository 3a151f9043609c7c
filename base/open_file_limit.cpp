/*
 * Reads the process's limits on open descriptors and lifts the soft one as far as the hard one
 * allows.
 */
#include "base/open_file_limit.h"

#include <sys/resource.h>

#include <limits>

namespace velmora {
namespace {

// RLIM_INFINITY is the system's own mark, so it is mapped to the largest 64-bit number, which
// compares as larger than any real limit.
std::uint64_t value(rlim_t limit) {
    return limit == RLIM_INFINITY ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(limit);
}

}  // namespace

std::optional<OpenFileLimit> openFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
    return OpenFileLimit{value(limit.rlim_cur), value(limit.rlim_max)};
}

std::optional<RaisedOpenFileLimit> raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
    const OpenFileLimit before{value(limit.rlim_cur), value(limit.rlim_max)};
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return RaisedOpenFileLimit{before, before};
    // Read back from the system rather than assumed; `before` stands in if that read fails.
    return RaisedOpenFileLimit{before, openFileLimit().value_or(before)};
}

}  // namespace velmora
