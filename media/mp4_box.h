#pragma once

// Readers for the boxes of MP4 init segments, media segments and index
// ranges held in memory. Every function is pure and bounds-checked: a
// missing or malformed structure gives nothing, never a read outside the
// buffer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace velmora {

using ByteView = std::span<const std::uint8_t>;

// Positions counted from the buffer's first byte; `end` is exclusive.
struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t size() const { return end - start; }
    bool operator==(const ByteRange&) const = default;
};

// The payload range of the first box of `type`, depth first in file order,
// descending into the container boxes (moov, trak, mdia, minf, stbl, moof,
// traf, mvex, edts, dinf). Searches `range` when given, else the whole buffer.
std::optional<ByteRange> findBox(std::string_view type, ByteView bytes, std::optional<ByteRange> range = std::nullopt);

// Big-endian reads; the bytes must exist (throws std::out_of_range otherwise).
std::uint32_t readUInt32BE(ByteView bytes, std::size_t position);
std::uint64_t readUInt64BE(ByteView bytes, std::size_t position);

}  // namespace velmora
