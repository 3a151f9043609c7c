#include "transcode/run_policy.h"

#include <algorithm>
#include <cmath>

namespace velmora {
namespace {

constexpr std::int64_t unknownLookAhead = 3;
// Far beyond any video; keeps the count inside the integer range.
constexpr double longestLookAhead = 1e9;

std::int64_t headOf(const RunReach& run) { return run.head.value_or(run.start - 1); }

}  // namespace

std::int64_t lookAheadSlots(std::optional<double> speed, double segmentLength) {
    if (!speed || !(*speed > 0)) return unknownLookAhead;
    const double slots = *speed * 8 / segmentLength;
    if (!std::isfinite(slots)) return unknownLookAhead;
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::min(slots, longestLookAhead)));
}

std::optional<std::int64_t> runStartFor(const std::optional<RunReach>& run, std::int64_t slot, bool slotHasFile,
                                        std::optional<double> speed, double segmentLength, bool fromStartOnly) {
    const std::int64_t wanted = std::max<std::int64_t>(slot, 0);
    if (!run) return fromStartOnly ? 0 : wanted;
    const std::int64_t head = headOf(*run);
    const bool keep =
        slot >= run->start && (slot > head || slotHasFile) && slot <= head + 1 + lookAheadSlots(speed, segmentLength);
    if (keep) return std::nullopt;
    // Any seek leaves ffmpeg decoding nothing of such a source; the run goes on and pacing follows the viewer.
    if (fromStartOnly && wanted > 0) return std::nullopt;
    return wanted;
}

PacingChange pacingChange(bool suspended, const RunReach& run, std::int64_t playhead) {
    const std::int64_t ahead = headOf(run) - playhead;
    if (suspended) return ahead <= 24 ? PacingChange::resume : PacingChange::none;
    return ahead > 50 ? PacingChange::pause : PacingChange::none;
}

}  // namespace velmora
