#pragma once

// The pieces of a fake ffmpeg for transcode sessions: fragmented-MP4 boxes
// just real enough for the session's chunk collection, and prepared chunks
// that a fake run copies into the run's names.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/files.h"

namespace velmora::test_support {

inline std::string be32(std::uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

inline std::string box(const std::string& type, const std::string& payload) {
    return be32(static_cast<std::uint32_t>(8 + payload.size())) + type + payload;
}

// An init segment whose track counts 1000 units a second; it names no codec.
inline std::string initSegment() {
    const std::string mdhd = std::string(4, '\0') + be32(0) + be32(0) + be32(1000) + be32(0) + be32(0);
    return box("ftyp", "iso6") + box("moov", box("trak", box("mdia", box("mdhd", mdhd))));
}

// A chunk starting at slot `slot` on the output timeline (10 s offset), tagged with its name.
inline std::string chunkOfSlot(std::int64_t slot, const std::string& tag) {
    const std::uint64_t decodeTime = std::uint64_t((10 + 6 * slot) * 1000);
    const std::string tfdt = std::string(1, '\1') + std::string(3, '\0') + be32(std::uint32_t(decodeTime >> 32)) +
                             be32(std::uint32_t(decodeTime));
    return box("moof", box("traf", box("tfdt", tfdt))) + box("mdat", tag);
}

// "<stream>_init.mp4" and "<stream>_<slot>.m4s" for slots 0 to slots - 1 of
// each stream ("v", "a0", …), tagged "<v or a><slot>".
inline void writePreparedChunks(const std::filesystem::path& folder, std::int64_t slots,
                                const std::vector<std::string>& streams) {
    for (const auto& stream : streams) {
        writeText(folder / (stream + "_init.mp4"), initSegment());
        for (std::int64_t slot = 0; slot < slots; ++slot)
            writeText(folder / (stream + "_" + std::to_string(slot) + ".m4s"),
                      chunkOfSlot(slot, stream.substr(0, 1) + std::to_string(slot)));
    }
}

}  // namespace velmora::test_support
