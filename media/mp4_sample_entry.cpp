/*
 * Reads the first sample entry of an init segment and the decoder configuration box inside it. The
 * entry's type is located first, then its size gives the range of child boxes, and hvcC or avcC is
 * searched for only there. That configuration supplies both the codec string and the proof that
 * parameter sets are present, which a rename depends on. Failures come back as empty optionals or
 * false, and the input bytes are never changed in place.
 */
#include "media/mp4_sample_entry.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "base/utf8_text.h"

namespace velmora {
namespace {

// The 8-byte header and the 78 bytes of sample entry and visual sample entry fields.
constexpr std::size_t visualEntryFieldsSize = 86;

// Written as "current>target", the same form rewriteSampleEntryType builds for its lookup.
// Direction matters: hvc1>hev1 is not in the list.
constexpr std::array<std::string_view, 5> safeRenames{"hev1>hvc1", "avc3>avc1", "dvhe>dvh1", "dvhe>hvc1", "dvh1>hvc1"};

// The four bytes of a sample entry's type as text.
std::string decodeType(ByteView bytes, std::size_t position) {
    return repairedUTF8(std::string_view(reinterpret_cast<const char*>(bytes.data() + position), 4));
}

// Does no bounds check, so callers make sure that two bytes are left.
std::uint16_t readUInt16BE(ByteView bytes, std::size_t position) {
    return static_cast<std::uint16_t>((bytes[position] << 8) | bytes[position + 1]);
}

// The first sample entry with the range of the boxes it holds (avcC, hvcC, ...).
struct SampleEntry {
    SampleEntryType type;
    ByteRange children;
};

std::optional<SampleEntry> firstSampleEntry(ByteView bytes) {
    auto entryType = sampleEntryType(bytes);
    if (!entryType) return std::nullopt;
    // The entry's 32-bit size stands directly before its type.
    const std::size_t entryStart = entryType->position - 4;
    const std::uint32_t entrySize = readUInt32BE(bytes, entryStart);
    // The lower limit keeps the child range from being inverted, and the upper one keeps it inside
    // the buffer. The special sizes 0 and 1 are rejected here too.
    if (entrySize < visualEntryFieldsSize || entrySize > bytes.size() - entryStart) return std::nullopt;
    return SampleEntry{std::move(*entryType), {entryStart + visualEntryFieldsSize, entryStart + entrySize}};
}

// A run of NAL units, each a 16-bit length and its bytes; the position after
// them, or nothing when one runs past `end`.
std::optional<std::size_t> skipNalUnits(ByteView bytes, std::size_t pos, std::size_t end, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        // `pos` never passes `end`, so these subtractions cannot wrap; both the length field and
        // the bytes it announces are checked before moving on.
        if (end - pos < 2) return std::nullopt;
        const std::size_t length = readUInt16BE(bytes, pos);
        pos += 2;
        if (end - pos < length) return std::nullopt;
        pos += length;
    }
    return pos;
}

// The caller guarantees more than 22 payload bytes, so the array count at offset 22 exists. Each
// array has a 3-byte head, its NAL type and unit count, followed by the units.
bool hevcConfigHasParameterSets(ByteView bytes, ByteRange hvcC) {
    bool vps = false, sps = false, pps = false;
    const unsigned arrayCount = bytes[hvcC.start + 22];
    std::size_t pos = hvcC.start + 23;
    for (unsigned i = 0; i < arrayCount; ++i) {
        if (hvcC.end - pos < 3) return false;
        const unsigned nalType = bytes[pos] & 0x3f;
        const unsigned nalCount = readUInt16BE(bytes, pos + 1);
        const auto next = skipNalUnits(bytes, pos + 3, hvcC.end, nalCount);
        if (!next) return false;
        pos = *next;
        // An array that announces a type but holds no units does not count as carrying that
        // parameter set.
        if (nalCount == 0) continue;
        // HEVC NAL types 32, 33 and 34 are VPS, SPS and PPS; other types are walked over but not
        // counted.
        vps |= nalType == 32;
        sps |= nalType == 33;
        pps |= nalType == 34;
    }
    return vps && sps && pps;
}

// Six fixed bytes come first, the last holding the SPS count in its low five bits. The PPS count
// follows the SPS units: with one SPS of 20 bytes it stands at offset 6 + 2 + 20 = 28.
bool avcConfigHasParameterSets(ByteView bytes, ByteRange avcC) {
    if (avcC.size() < 7) return false;
    const unsigned spsCount = bytes[avcC.start + 5] & 0x1f;
    if (spsCount == 0) return false;
    const auto afterSps = skipNalUnits(bytes, avcC.start + 6, avcC.end, spsCount);
    if (!afterSps || *afterSps >= avcC.end) return false;
    return bytes[*afterSps] != 0;
}

std::string hex2(std::uint8_t value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

// Unpadded, unlike hex2: 4 gives "4" here but "04" there. The HEVC string needs the short form,
// the AVC string the two-digit one.
std::string hex(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

}  // namespace

std::optional<SampleEntryType> sampleEntryType(ByteView bytes) {
    const auto stsd = findBox("stsd", bytes);
    if (!stsd || stsd->size() <= 16) return std::nullopt;
    // The 12 bytes skipped are version and flags, the entry count and the first entry's size, 4
    // bytes each.
    const std::size_t position = stsd->start + 12;
    return SampleEntryType{decodeType(bytes, position), position};
}

bool configHasParameterSets(ByteView bytes) {
    const auto entry = firstSampleEntry(bytes);
    if (!entry) return false;
    const auto hvcC = findBox("hvcC", bytes, entry->children);
    // An hvcC box too short to hold its array count is passed over, and avcC is tried instead.
    if (hvcC && hvcC->size() > 22) return hevcConfigHasParameterSets(bytes, *hvcC);
    const auto avcC = findBox("avcC", bytes, entry->children);
    return avcC && avcConfigHasParameterSets(bytes, *avcC);
}

std::optional<std::vector<std::uint8_t>> rewriteSampleEntryType(ByteView bytes, std::string_view target) {
    const auto current = sampleEntryType(bytes);
    if (!current || current->type == target) return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    const std::string pair = current->type + ">" + std::string(target);
    if (std::ranges::find(safeRenames, pair) == safeRenames.end()) return std::nullopt;
    // hvc1, avc1 and dvh1 entries must carry their parameter sets in the configuration.
    if (!configHasParameterSets(bytes)) return std::nullopt;
    // Every target in safeRenames has four characters, so the copy overwrites exactly the type and
    // no box size or offset changes.
    std::vector<std::uint8_t> rewritten(bytes.begin(), bytes.end());
    std::ranges::copy(target, rewritten.begin() + static_cast<std::ptrdiff_t>(current->position));
    return rewritten;
}

std::optional<std::string> mp4CodecString(ByteView bytes) {
    const auto entry = firstSampleEntry(bytes);
    if (!entry) return std::nullopt;
    const std::string& type = entry->type.type;
    if (type == "avc1" || type == "avc3") {
        const auto avcC = findBox("avcC", bytes, entry->children);
        if (!avcC || avcC->size() <= 3) return std::nullopt;
        return type + "." + hex2(bytes[avcC->start + 1]) + hex2(bytes[avcC->start + 2]) + hex2(bytes[avcC->start + 3]);
    }
    if (type == "hvc1" || type == "hev1" || type == "dvh1" || type == "dvhe") {
        const auto hvcC = findBox("hvcC", bytes, entry->children);
        if (!hvcC || hvcC->size() <= 12) return std::nullopt;
        return hevcCodecString(type, bytes.subspan(hvcC->start, hvcC->size()));
    }
    return std::nullopt;
}

std::optional<std::string> hevcCodecString(std::string_view entryType, ByteView hvcC) {
    if (hvcC.size() < 13) return std::nullopt;
    static constexpr std::array<std::string_view, 4> profileSpaces{"", "A", "B", "C"};
    // The top two bits are the profile space, the next is the tier and the low five the profile:
    // 0x22 gives no space letter, high tier and profile 2.
    const std::uint8_t profileByte = hvcC[1];
    const bool highTier = profileByte & 0x20;
    const unsigned profile = profileByte & 0x1f;
    const std::uint32_t compatibility = readUInt32BE(hvcC, 2);
    // The codec string wants the compatibility flags in reverse bit order: 0x20000000 has bit 29
    // set, which becomes bit 2 and prints as "4".
    std::uint32_t reversed = 0;
    for (int bit = 0; bit < 32; ++bit) {
        if (compatibility & (std::uint32_t{1} << bit)) reversed |= std::uint32_t{1} << (31 - bit);
    }
    // Trailing zero bytes of the six constraint bytes are left out, but zeros before a nonzero
    // byte stay: 90 00 00 00 00 00 adds just ".90".
    std::size_t constraintCount = 6;
    while (constraintCount > 0 && hvcC[5 + constraintCount] == 0) --constraintCount;

    std::string text(entryType);
    text += ".";
    text += profileSpaces[profileByte >> 6];
    text += std::to_string(profile) + "." + hex(reversed) + "." + (highTier ? "H" : "L") + std::to_string(hvcC[12]);
    for (std::size_t i = 0; i < constraintCount; ++i) text += "." + hex(hvcC[6 + i]);
    return text;
}

}  // namespace velmora
