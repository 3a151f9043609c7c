// The readers of fragmented MP4: segment index and fragment decode time.
// fuzz-sources: media/mp4_box.cpp media/mp4_fragment.cpp

#include <cstdint>

#include "fuzz/fuzz_require.h"
#include "media/mp4_fragment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    const ByteView bytes(data, size);

    baseMediaDecodeTime(bytes);

    const auto index = parseSegmentIndex(bytes, 0);
    if (!index) return 0;
    // References are non-empty and follow each other without gaps.
    for (std::size_t i = 0; i < index->references.size(); ++i) {
        const auto& range = index->references[i].byteRange;
        require(range.first >= 0 && range.first <= range.last);
        if (i > 0) require(range.first == index->references[i - 1].byteRange.last + 1);
    }
    // A base offset moves every range by the same amount.
    constexpr std::int64_t shift = 1'000'000;
    const auto moved = parseSegmentIndex(bytes, shift);
    if (!moved) {
        // Only an index whose positions come within the shift of 2^63 may fail to move.
        require(index->references.empty() || index->references.back().byteRange.last >= INT64_MAX - shift);
        return 0;
    }
    require(moved->references.size() == index->references.size());
    for (std::size_t i = 0; i < moved->references.size(); ++i) {
        require(moved->references[i].byteRange.first == index->references[i].byteRange.first + shift);
        require(moved->references[i].duration == index->references[i].duration);
    }
    return 0;
}
