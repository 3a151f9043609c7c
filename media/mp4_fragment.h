#pragma once

// Timing structures of fragmented MP4: the segment index ("sidx") and the
// decode time of a fragment ("tfdt").

#include <cstdint>
#include <optional>
#include <vector>

#include "media/mp4_box.h"

namespace velmora {

struct SegmentIndex {
    struct Reference {
        // First and last byte (inclusive) of the referenced media in the whole resource.
        struct InclusiveRange {
            std::int64_t first = 0;
            std::int64_t last = 0;
            bool operator==(const InclusiveRange&) const = default;
        };
        InclusiveRange byteRange;
        std::uint32_t duration = 0;  // timescale units
        bool operator==(const Reference&) const = default;
    };
    std::uint32_t timescale = 0;
    std::uint64_t earliestPresentationTime = 0;
    std::vector<Reference> references;
    bool operator==(const SegmentIndex&) const = default;
};

// The first "sidx" box. `baseOffset` is the position of the buffer's first
// byte in the whole resource. Nothing for a box that is short, references
// another index, has a zero-sized reference or runs past 2^63 - 1.
std::optional<SegmentIndex> parseSegmentIndex(ByteView bytes, std::int64_t baseOffset);

// The "tfdt" time of the first track fragment of the first "moof".
std::optional<std::uint64_t> baseMediaDecodeTime(ByteView bytes);

}  // namespace velmora
