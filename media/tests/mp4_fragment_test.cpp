#include "media/mp4_fragment.h"

#include <gtest/gtest.h>

#include <string>

#include "media/mp4_box.h"
#include "media/tests/mp4_test_builder.h"

namespace velmora {
namespace {

using namespace mp4test;
using Reference = SegmentIndex::Reference;

TEST(ParseSegmentIndex, VersionZeroFromAnOffset) {
    // 8 bytes of ftyp, then a 44-byte sidx ending at position 52.
    const Bytes bytes = concat({box("ftyp", {}), sidx(0, 90000, 1234, 0, {{500, 180000}})});
    ASSERT_EQ(bytes.size(), 52u);
    const auto index = parseSegmentIndex(bytes, 1000);
    ASSERT_TRUE(index);
    EXPECT_EQ(*index, (SegmentIndex{90000, 1234, {{{1052, 1551}, 180000}}}));
}

TEST(ParseSegmentIndex, VersionOneWithFirstOffset) {
    const Bytes bytes = sidx(1, 1000, 0x1'0000'0000ull, 100, {{0x7FFF'FFFF, 1}, {300, 2}});
    const auto index = parseSegmentIndex(bytes, 0);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->earliestPresentationTime, 0x1'0000'0000ull);
    const std::int64_t anchor = std::int64_t(bytes.size()) + 100;
    const std::int64_t second = anchor + 0x7FFF'FFFF;
    EXPECT_EQ(index->references, (std::vector<Reference>{{{anchor, second - 1}, 1}, {{second, second + 299}, 2}}));
}

struct RefusedIndex {
    std::string name;
    Bytes bytes;
    std::int64_t baseOffset = 0;
};

TEST(ParseSegmentIndex, RefusesWhatItCannotPlace) {
    Bytes version1Short = sidx(1, 1000, 0, 0, {});
    version1Short.resize(8 + 28);
    version1Short[3] = 8 + 28;
    Bytes referencesPastBox = sidx(0, 1000, 0, 0, {{10, 1}, {10, 1}});
    referencesPastBox.resize(referencesPastBox.size() - 1);
    referencesPastBox[3] -= 1;
    const std::vector<RefusedIndex> cases{
        {"no sidx", box("moof", {})},
        {"payload shorter than 24 bytes", box("sidx", zeros(23))},
        {"version 1 with a 28-byte payload", version1Short},
        {"references past the box", referencesPastBox},
        {"reference to another index", sidx(0, 1000, 0, 0, {{0x8000'0010, 1}})},
        {"later reference to another index", sidx(0, 1000, 0, 0, {{16, 1}, {0x8000'0010, 1}})},
        {"zero-sized reference", sidx(0, 1000, 0, 0, {{0, 1}})},
        {"first offset of 2^63", sidx(1, 1000, 0, 1ull << 63, {{16, 1}})},
        {"positions beyond 2^63 - 1", sidx(1, 1000, 0, (1ull << 63) - 100, {{0x7FFF'FFFF, 1}})},
        {"negative base offset", sidx(0, 1000, 0, 0, {{16, 1}}), -1},
    };
    for (const auto& c : cases) EXPECT_EQ(parseSegmentIndex(c.bytes, c.baseOffset), std::nullopt) << c.name;
}

TEST(ParseSegmentIndex, EmptyIndexHasNoReferences) {
    const auto index = parseSegmentIndex(sidx(0, 48000, 7, 0, {}), 0);
    ASSERT_TRUE(index);
    EXPECT_EQ(*index, (SegmentIndex{48000, 7, {}}));
}

TEST(ParseSegmentIndex, FragmentedFileGivesTheSameRangesWholeOrSliced) {
    const Bytes file = mp4Fixture("fragmented_sidx.mp4");
    const auto whole = parseSegmentIndex(file, 0);
    ASSERT_TRUE(whole);
    // Each reference covers one moof and its mdat.
    const SegmentIndex expected{10240, 0, {{{810, 1922}, 10240}, {{1923, 2434}, 10240}, {{2435, 2942}, 10240}}};
    EXPECT_EQ(*whole, expected);

    const auto payload = findBox("sidx", file);
    ASSERT_TRUE(payload);
    const std::size_t boxStart = payload->start - 8;
    const Bytes sliced(file.begin() + std::ptrdiff_t(boxStart), file.begin() + std::ptrdiff_t(payload->end));
    EXPECT_EQ(parseSegmentIndex(sliced, std::int64_t(boxStart)), whole);
}

TEST(ParseSegmentIndex, HlsSegmentIndexesItsOwnFragment) {
    const auto index = parseSegmentIndex(mp4Fixture("hls_segment1.m4s"), 0);
    ASSERT_TRUE(index);
    EXPECT_EQ(*index, (SegmentIndex{10240, 10240, {{{76, 587}, 10240}}}));
}

Bytes fragmentWithTfdt(const Bytes& tfdtPayload) {
    return concat({box("styp", {}),
                   box("moof", concat({box("mfhd", zeros(8)),
                                       box("traf", concat({box("tfhd", zeros(8)), box("tfdt", tfdtPayload)}))}))});
}

struct DecodeTimeCase {
    std::string name;
    Bytes bytes;
    std::optional<std::uint64_t> expected;
};

TEST(BaseMediaDecodeTime, ReadsTheFirstTrackFragment) {
    const std::vector<DecodeTimeCase> cases{
        {"version 0", fragmentWithTfdt(concat({u32(0), u32(90000)})), 90000},
        {"version 1", fragmentWithTfdt(concat({u32(0x0100'0000), u64(0x1'0000'0001ull)})), 0x1'0000'0001ull},
        {"version 1 with an 8-byte payload", fragmentWithTfdt(concat({u32(0x0100'0000), u32(5)})), std::nullopt},
        {"version 0 with a 7-byte payload", fragmentWithTfdt(zeros(7)), std::nullopt},
        {"tfdt outside a moof", concat({box("traf", box("tfdt", concat({u32(0), u32(5)}))), box("moof", {})}),
         std::nullopt},
        {"only the first moof",
         concat({box("moof", box("mfhd", zeros(8))), fragmentWithTfdt(concat({u32(0), u32(9)}))}), std::nullopt},
        {"no moof", box("mdat", zeros(16)), std::nullopt},
        {"ffmpeg HLS segment", mp4Fixture("hls_segment1.m4s"), 10240},
        {"ffmpeg fragmented file", mp4Fixture("fragmented_sidx.mp4"), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(baseMediaDecodeTime(c.bytes), c.expected) << c.name;
}

}  // namespace
}  // namespace velmora
