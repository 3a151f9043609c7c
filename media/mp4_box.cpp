/*
 * Walks the length-prefixed boxes of a buffer with an explicit stack of ranges and reads
 * big-endian numbers from it. The search checks that a header fits before reading it and accepts a
 * box only if it ends inside its parent. A range it returns therefore lies within the buffer and
 * can be passed back in to search inside that box.
 */
#include "media/mp4_box.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace velmora {
namespace {

constexpr std::array<std::string_view, 10> containerTypes{"moov", "trak", "mdia", "minf", "stbl",
                                                          "moof", "traf", "mvex", "edts", "dinf"};

std::string_view typeAt(ByteView bytes, std::size_t position) {
    return {reinterpret_cast<const char*>(bytes.data() + position), 4};
}

bool isContainer(std::string_view type) { return std::ranges::find(containerTypes, type) != containerTypes.end(); }

// The position is compared first so that the subtraction cannot wrap; adding position and count
// could overflow instead.
void requireBytes(ByteView bytes, std::size_t position, std::size_t count) {
    if (position > bytes.size() || bytes.size() - position < count) {
        throw std::out_of_range("read past the end of an MP4 buffer");
    }
}

}  // namespace

std::uint32_t readUInt32BE(ByteView bytes, std::size_t position) {
    requireBytes(bytes, position, 4);
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | bytes[position + i];
    return value;
}

std::uint64_t readUInt64BE(ByteView bytes, std::size_t position) {
    requireBytes(bytes, position, 8);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) value = (value << 8) | bytes[position + i];
    return value;
}

std::optional<ByteRange> findBox(std::string_view type, ByteView bytes, std::optional<ByteRange> range) {
    const ByteRange whole = range.value_or(ByteRange{0, bytes.size()});
    if (whole.start > whole.end || whole.end > bytes.size()) return std::nullopt;

    // Depth first without recursion: nesting is bounded only by the buffer's
    // size, and a deep chain of containers must not exhaust the stack.
    std::vector<ByteRange> levels{whole};
    while (!levels.empty()) {
        ByteRange& level = levels.back();
        const std::size_t pos = level.start;
        const std::size_t remaining = level.end - pos;
        if (remaining < 8) {
            levels.pop_back();
            continue;
        }
        const std::uint32_t size32 = readUInt32BE(bytes, pos);
        const std::string_view boxType = typeAt(bytes, pos + 4);
        std::uint64_t size = size32;
        std::size_t header = 8;
        // Size 0 means the box fills the rest of its level. Size 1 means a 64-bit size follows the
        // type, making the header 16 bytes; if those bytes are absent, size 0 fails the check
        // below.
        if (size32 == 0) {
            size = remaining;
        } else if (size32 == 1) {
            header = 16;
            size = remaining < 16 ? 0 : readUInt64BE(bytes, pos + 8);
        }
        if (size < header || size > remaining) {
            // A malformed box ends the search at its own level.
            levels.pop_back();
            continue;
        }
        const std::size_t boxEnd = pos + static_cast<std::size_t>(size);
        if (boxType == type) return ByteRange{pos + header, boxEnd};
        // The parent moves past this box before the child is pushed, so the search resumes at the
        // next sibling once the child is used up. The order also matters because push_back may
        // reallocate and leave `level` dangling.
        level.start = boxEnd;
        if (isContainer(boxType)) levels.push_back({pos + header, boxEnd});
    }
    return std::nullopt;
}

}  // namespace velmora
