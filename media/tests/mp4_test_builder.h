#pragma once

// Builds MP4 byte buffers box by box for the reader tests.

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::mp4test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline Bytes u16(std::uint16_t v) { return {std::uint8_t(v >> 8), std::uint8_t(v)}; }
inline Bytes u32(std::uint32_t v) { return concat({u16(std::uint16_t(v >> 16)), u16(std::uint16_t(v))}); }
inline Bytes u64(std::uint64_t v) { return concat({u32(std::uint32_t(v >> 32)), u32(std::uint32_t(v))}); }
inline Bytes text(std::string_view s) { return {s.begin(), s.end()}; }
inline Bytes zeros(std::size_t n) { return Bytes(n, 0); }

// A committed file from tests/data/mp4.
inline Bytes mp4Fixture(const std::string& name) {
    std::ifstream file(std::string(VELMORA_TEST_DATA) + "/mp4/" + name, std::ios::binary);
    if (!file) throw std::runtime_error("missing fixture " + name);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A box with an 8-byte header whose size counts the payload.
inline Bytes box(std::string_view type, const Bytes& payload) {
    return concat({u32(std::uint32_t(8 + payload.size())), text(type), payload});
}

// A box header with any declared size, for malformed boxes.
inline Bytes rawBox(std::uint32_t size, std::string_view type, const Bytes& payload = {}) {
    return concat({u32(size), text(type), payload});
}

// A visual sample entry: 78 bytes of fields after the header, then its boxes.
inline Bytes sampleEntry(std::string_view type, const Bytes& children) {
    return box(type, concat({zeros(78), children}));
}

// moov/trak/mdia/minf/stbl/stsd around one sample entry.
inline Bytes initSegment(const Bytes& entry) {
    const Bytes stsd = box("stsd", concat({u32(0), u32(1), entry}));
    return concat({box("ftyp", text("isom")), box("moov", box("trak", box("mdia", box("minf", box("stbl", stsd)))))});
}

inline Bytes nalUnit(std::size_t length) { return concat({u16(std::uint16_t(length)), Bytes(length, 0x42)}); }

// avcC with `spsCount` sequence parameter sets and `ppsCount` picture parameter sets.
inline Bytes avcC(std::uint8_t profile, std::uint8_t constraints, std::uint8_t level, unsigned spsCount,
                  unsigned ppsCount) {
    Bytes out{1, profile, constraints, level, 0xff, std::uint8_t(0xe0 | spsCount)};
    for (unsigned i = 0; i < spsCount; ++i) out = concat({out, nalUnit(10)});
    out.push_back(std::uint8_t(ppsCount));
    for (unsigned i = 0; i < ppsCount; ++i) out = concat({out, nalUnit(4)});
    return box("avcC", out);
}

struct NalArray {
    std::uint8_t type;
    unsigned count;
};

// hvcC: the 22 fixed bytes (profile byte, compatibility, six constraint
// bytes, level, ...), the array count and the arrays of NAL units.
inline Bytes hvcC(std::uint8_t profileByte, std::uint32_t compatibility, const Bytes& constraints, std::uint8_t level,
                  std::initializer_list<NalArray> arrays) {
    Bytes out = concat({Bytes{1, profileByte}, u32(compatibility), constraints, Bytes{level}, zeros(9)});
    out.push_back(std::uint8_t(arrays.size()));
    for (const auto& array : arrays) {
        out = concat({out, Bytes{std::uint8_t(0x80 | array.type)}, u16(std::uint16_t(array.count))});
        for (unsigned i = 0; i < array.count; ++i) out = concat({out, nalUnit(6)});
    }
    return box("hvcC", out);
}

// The parameter sets of a complete HEVC configuration: VPS, SPS, PPS.
inline Bytes completeHvcC() { return hvcC(0x01, 0x6000'0000, {0x90, 0, 0, 0, 0, 0}, 93, {{32, 1}, {33, 1}, {34, 1}}); }

struct Reference {
    std::uint32_t word;  // type bit and size
    std::uint32_t duration;
};

inline Bytes sidx(std::uint8_t version, std::uint32_t timescale, std::uint64_t earliest, std::uint64_t firstOffset,
                  std::initializer_list<Reference> references) {
    Bytes out = concat({Bytes{version, 0, 0, 0}, u32(1), u32(timescale)});
    out = version == 0 ? concat({out, u32(std::uint32_t(earliest)), u32(std::uint32_t(firstOffset))})
                       : concat({out, u64(earliest), u64(firstOffset)});
    out = concat({out, u16(0), u16(std::uint16_t(references.size()))});
    for (const auto& reference : references) out = concat({out, u32(reference.word), u32(reference.duration), u32(0)});
    return box("sidx", out);
}

}  // namespace velmora::mp4test
