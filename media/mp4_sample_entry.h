#pragma once

// The first sample entry of an MP4 init segment: its type, its codec string
// and the safe renames of that type.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/mp4_box.h"

namespace velmora {

struct SampleEntryType {
    std::string type;          // the four bytes as UTF-8, invalid bytes as U+FFFD
    std::size_t position = 0;  // of the four type bytes
    bool operator==(const SampleEntryType&) const = default;
};

// The first sample entry of the first "stsd" box.
std::optional<SampleEntryType> sampleEntryType(ByteView bytes);

// True when the first sample entry's hvcC (VPS, SPS and PPS) or avcC (SPS
// and PPS) carries its parameter sets.
bool configHasParameterSets(ByteView bytes);

// The bytes unchanged (no sample entry, or already `target`), a copy whose
// four type bytes say `target`, or nothing when the rename is not safe: only
// hev1>hvc1, avc3>avc1, dvhe>dvh1, dvhe>hvc1 and dvh1>hvc1, and only when the
// configuration carries the parameter sets that the new type requires.
std::optional<std::vector<std::uint8_t>> rewriteSampleEntryType(ByteView bytes, std::string_view target);

// The RFC 6381 codec string of the first sample entry (avc1/avc3 and
// hvc1/hev1/dvh1/dvhe), e.g. "avc1.640028" or "hvc1.2.4.L150.90".
std::optional<std::string> mp4CodecString(ByteView bytes);

// The HEVC codec string from an hvcC payload; nothing when it holds fewer than 13 bytes.
std::optional<std::string> hevcCodecString(std::string_view entryType, ByteView hvcCPayload);

}  // namespace velmora
