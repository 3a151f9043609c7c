#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora {

struct ByteRangeRequest {
    enum class Kind { whole, bytes, unsatisfiable };
    Kind kind = Kind::whole;
    std::int64_t first = 0;  // inclusive
    std::int64_t last = 0;   // inclusive

    static ByteRangeRequest whole() { return {}; }
    static ByteRangeRequest bytes(std::int64_t first, std::int64_t last) { return {Kind::bytes, first, last}; }
    static ByteRangeRequest unsatisfiable() { return {Kind::unsatisfiable}; }

    bool operator==(const ByteRangeRequest&) const = default;
};

// What a "Range" header asks of a file of `size` bytes: the whole file
// (no header, another unit, a list of ranges), one inclusive byte range
// clipped to the file, or nothing it can give (416).
ByteRangeRequest parseRangeHeader(std::optional<std::string_view> value, std::int64_t size);

}  // namespace velmora
