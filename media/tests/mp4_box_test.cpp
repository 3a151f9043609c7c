#include "media/mp4_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "media/tests/mp4_test_builder.h"

namespace velmora {
namespace {

using namespace mp4test;

struct FindCase {
    std::string name;
    Bytes bytes;
    std::string type;
    std::optional<ByteRange> expected;
};

std::vector<FindCase> findCases() {
    const Bytes free8 = box("free", {});
    return {
        {"plain box", concat({free8, box("mdat", {1, 2, 3})}), "mdat", ByteRange{16, 19}},
        {"size 0 runs to the end", concat({free8, rawBox(0, "mdat", {1, 2, 3, 4})}), "mdat", ByteRange{16, 20}},
        {"size 1 with a 64-bit size of 16 is empty", concat({rawBox(1, "mdat", u64(16)), free8}), "mdat",
         ByteRange{16, 16}},
        {"size 1 with a 64-bit size below 16", concat({rawBox(1, "mdat", u64(15)), zeros(8)}), "mdat", std::nullopt},
        {"size 1 without room for the 64-bit size", rawBox(1, "mdat", u32(0)), "mdat", std::nullopt},
        {"size 1 of 2^63 runs past the end", concat({rawBox(1, "free", u64(1ull << 63)), free8}), "free", std::nullopt},
        {"size past the end hides what follows", concat({rawBox(100, "free"), box("mdat", {})}), "mdat", std::nullopt},
        {"size 4 ends the search", concat({rawBox(4, "free"), box("mdat", {})}), "mdat", std::nullopt},
        {"size 7 ends the search", concat({rawBox(7, "free"), box("mdat", {})}), "mdat", std::nullopt},
        {"fewer than 8 bytes", Bytes{0, 0, 0, 8, 'm', 'd', 'a'}, "mdat", std::nullopt},
        {"mdhd inside moov, trak and mdia", box("moov", box("trak", box("mdia", box("mdhd", {9})))), "mdhd",
         ByteRange{32, 33}},
        {"sample entries are not searched", initSegment(sampleEntry("avc1", avcC(0x64, 0, 0x28, 1, 1))), "avcC",
         std::nullopt},
        {"a parent is compared before its children", box("moov", box("moov", {})), "moov", ByteRange{8, 16}},
        {"children come before the next sibling",
         concat({box("moof", box("traf", box("tfdt", {1}))), box("tfdt", {2})}), "tfdt", ByteRange{24, 25}},
        {"a malformed child ends only its own level",
         concat({box("moov", concat({rawBox(3, "trak"), zeros(4)})), box("mdhd", {7})}), "mdhd", ByteRange{28, 29}},
        {"a child running past its parent is malformed", concat({box("moov", rawBox(40, "mdhd")), box("mdhd", {})}),
         "mdhd", ByteRange{24, 24}},
    };
}

TEST(FindBox, FollowsTheBoxRules) {
    for (const auto& c : findCases()) {
        EXPECT_EQ(findBox(c.type, c.bytes), c.expected) << c.name;
    }
}

TEST(FindBox, SearchesOnlyTheGivenRange) {
    const Bytes bytes = concat({box("mdat", {1}), box("free", {}), box("mdat", {2, 3})});
    EXPECT_EQ(findBox("mdat", bytes, ByteRange{9, bytes.size()}), (ByteRange{25, 27}));
    EXPECT_EQ(findBox("mdat", bytes, ByteRange{9, 24}), std::nullopt);
    // A range outside the buffer is refused rather than read.
    EXPECT_EQ(findBox("mdat", bytes, ByteRange{0, bytes.size() + 1}), std::nullopt);
    EXPECT_EQ(findBox("mdat", bytes, ByteRange{5, 4}), std::nullopt);
}

TEST(FindBox, SurvivesDeeplyNestedContainers) {
    // Each level costs 8 bytes, so a megabyte of nesting must not recurse.
    constexpr std::size_t depth = 200'000;
    Bytes bytes(depth * 8);
    for (std::size_t level = 0; level < depth; ++level) {
        const auto header = rawBox(std::uint32_t((depth - level) * 8), "moov");
        std::copy(header.begin(), header.end(), bytes.begin() + std::ptrdiff_t(level * 8));
    }
    EXPECT_EQ(findBox("mdat", bytes), std::nullopt);
}

TEST(ReadBigEndian, ReadsAndRefusesShortBuffers) {
    const Bytes bytes = concat({u32(0x01020304), u64(0x1122334455667788)});
    EXPECT_EQ(readUInt32BE(bytes, 0), 0x01020304u);
    EXPECT_EQ(readUInt64BE(bytes, 4), 0x1122334455667788u);
    EXPECT_THROW(readUInt32BE(bytes, 9), std::out_of_range);
    EXPECT_THROW(readUInt64BE(bytes, 5), std::out_of_range);
    EXPECT_THROW(readUInt32BE(bytes, std::size_t(-1)), std::out_of_range);
}

}  // namespace
}  // namespace velmora
