// The readers of an MP4 init segment: box search, sample entry, codec
// strings and the sample-entry rename.
// fuzz-sources: media/mp4_box.cpp media/mp4_sample_entry.cpp base/utf8_text.cpp

#include <array>
#include <string_view>

#include "fuzz/fuzz_require.h"
#include "media/mp4_sample_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    const ByteView bytes(data, size);

    for (std::string_view type : {"moov", "mdhd", "stsd", "avcC", "hvcC", "mdat"}) {
        if (const auto found = findBox(type, bytes)) require(found->start <= found->end && found->end <= size);
    }
    if (size > 0) {
        const ByteRange tail{size / 2, size};
        if (const auto found = findBox("hvcC", bytes, tail)) require(found->start >= tail.start && found->end <= size);
    }

    const auto entry = sampleEntryType(bytes);
    if (entry) require(entry->position + 4 <= size);
    configHasParameterSets(bytes);
    mp4CodecString(bytes);
    hevcCodecString("hvc1", bytes);

    for (std::string_view target : {"hvc1", "avc1", "dvh1", "hev1"}) {
        const auto rewritten = rewriteSampleEntryType(bytes, target);
        if (!rewritten) continue;
        require(rewritten->size() == size);
        // Only the four type bytes of the entry may change.
        for (std::size_t i = 0; i < size; ++i) {
            const bool typeByte = entry && i >= entry->position && i < entry->position + 4;
            require(typeByte || (*rewritten)[i] == data[i]);
        }
    }
    return 0;
}
