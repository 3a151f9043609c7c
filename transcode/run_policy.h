#pragma once

// When a transcode session keeps its ffmpeg run, when it starts a new one,
// and when pacing pauses or resumes the run. Pure decisions over the run's
// position; the session applies them.

#include <cstdint>
#include <optional>

namespace velmora {

// Where the current run stands for one stream.
struct RunReach {
    std::int64_t start = 0;            // the slot the run began at
    std::optional<std::int64_t> head;  // the last slot it committed or aliased for the stream
};

// The slots ffmpeg makes in about 8 seconds at `speed` (at least 1); 3 when
// the speed is unknown, not above 0, or gives no finite count.
std::int64_t lookAheadSlots(std::optional<double> speed, double segmentLength);

// The slot a new run should start at so that `slot` of the stream is made
// soon, or nothing when the current run will reach it (the caller asks only
// for slots that are not ready). A slot before the run's start, beyond its
// look-ahead, or at or below its head without a file (trimmed, or deleted
// behind the session's back) needs a new run there. A source that can only
// be read from its start (`fromStartOnly`, the stream relay's playlist)
// starts runs at slot 0 and otherwise keeps the run it has.
std::optional<std::int64_t> runStartFor(const std::optional<RunReach>& run, std::int64_t slot, bool slotHasFile,
                                        std::optional<double> speed, double segmentLength, bool fromStartOnly);

enum class PacingChange { none, pause, resume };

// ffmpeg pauses more than 50 video slots ahead of the playhead and resumes
// at 24 or fewer. `run` is the video stream's reach.
PacingChange pacingChange(bool suspended, const RunReach& run, std::int64_t playhead);

}  // namespace velmora
