/*
 * Both parsers find their box with findBox, check that its payload is long enough for its version,
 * then read fields at fixed offsets. The segment index stores only sizes, so its absolute byte
 * ranges come from a running position that starts after the box.
 */
#include "media/mp4_fragment.h"

#include <limits>

namespace velmora {
namespace {

constexpr std::uint64_t maxPosition = std::numeric_limits<std::int64_t>::max();

// a + b when the sum is still a position in a resource, else nothing.
std::optional<std::uint64_t> addPosition(std::uint64_t a, std::uint64_t b) {
    // Testing b against the room left keeps the sum from wrapping, and the limit keeps results
    // castable to std::int64_t.
    if (a > maxPosition || b > maxPosition - a) return std::nullopt;
    return a + b;
}

}  // namespace

std::optional<SegmentIndex> parseSegmentIndex(ByteView bytes, std::int64_t baseOffset) {
    if (baseOffset < 0) return std::nullopt;
    const auto sidx = findBox("sidx", bytes);
    // A version 0 payload needs 20 bytes of fields plus 4 that end in the reference count; other
    // versions use two 64-bit fields and need 32.
    if (!sidx || sidx->size() < 24) return std::nullopt;
    const std::size_t p = sidx->start;

    SegmentIndex index;
    index.timescale = readUInt32BE(bytes, p + 8);
    std::uint64_t firstOffset = 0;
    std::size_t rest = 0;
    if (bytes[p] == 0) {
        index.earliestPresentationTime = readUInt32BE(bytes, p + 12);
        firstOffset = readUInt32BE(bytes, p + 16);
        rest = p + 20;
    } else {
        if (sidx->size() < 32) return std::nullopt;
        index.earliestPresentationTime = readUInt64BE(bytes, p + 12);
        firstOffset = readUInt64BE(bytes, p + 20);
        rest = p + 28;
    }
    const std::size_t count = (std::size_t{bytes[rest + 2]} << 8) | bytes[rest + 3];
    const std::size_t referencesStart = rest + 4;
    // Checked once here, 12 bytes per reference, so the loop's reads stay inside the box.
    if ((sidx->end - referencesStart) / 12 < count) return std::nullopt;

    // The references follow the sidx box, moved on by the first offset.
    auto anchor = addPosition(static_cast<std::uint64_t>(baseOffset), sidx->end);
    if (anchor) anchor = addPosition(*anchor, firstOffset);
    if (!anchor) return std::nullopt;

    index.references.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = referencesStart + 12 * i;
        const std::uint32_t word = readUInt32BE(bytes, at);
        // A reference to another index (hierarchical sidx) is not followed.
        if (word & 0x8000'0000u) return std::nullopt;
        // A zero-sized reference has no byte range to fetch.
        if (word == 0) return std::nullopt;
        // With the anchor at 1000 and a size of 500, the range is 1000 to 1499 and the next
        // reference starts at 1500.
        const auto next = addPosition(*anchor, word);
        if (!next) return std::nullopt;
        index.references.push_back(
            {{static_cast<std::int64_t>(*anchor), static_cast<std::int64_t>(*next - 1)}, readUInt32BE(bytes, at + 4)});
        anchor = next;
    }
    return index;
}

std::optional<std::uint64_t> baseMediaDecodeTime(ByteView bytes) {
    const auto moof = findBox("moof", bytes);
    if (!moof) return std::nullopt;
    // Limiting the search to the moof payload keeps a "tfdt" elsewhere in the buffer from being
    // taken.
    const auto tfdt = findBox("tfdt", bytes, moof);
    if (!tfdt || tfdt->size() < 8) return std::nullopt;
    const std::uint8_t version = bytes[tfdt->start];
    if (version == 1) {
        if (tfdt->size() < 12) return std::nullopt;
        return readUInt64BE(bytes, tfdt->start + 4);
    }
    return readUInt32BE(bytes, tfdt->start + 4);
}

}  // namespace velmora
