#include "media/mp4_sample_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "media/tests/mp4_test_builder.h"

namespace velmora {
namespace {

using namespace mp4test;

const Bytes noConstraints = zeros(6);

struct CodecCase {
    std::string name;
    Bytes bytes;
    std::optional<std::string> expected;
};

TEST(MP4CodecString, HandBuiltEntries) {
    const std::vector<CodecCase> cases{
        {"avc1 High 4.0", initSegment(sampleEntry("avc1", avcC(0x64, 0x00, 0x28, 1, 1))), "avc1.640028"},
        {"avc3 with upper-case hex", initSegment(sampleEntry("avc3", avcC(0x42, 0xC0, 0x1E, 1, 1))), "avc3.42C01E"},
        {"avcC of 3 bytes", initSegment(sampleEntry("avc1", box("avcC", {1, 0x64, 0}))), std::nullopt},
        {"vp09", initSegment(sampleEntry("vp09", box("vpcC", zeros(12)))), std::nullopt},
        {"hvc1 with one constraint byte",
         initSegment(sampleEntry("hvc1", hvcC(0x02, 0x2000'0000, {0x90, 0, 0, 0, 0, 0}, 150, {}))), "hvc1.2.4.L150.90"},
        {"hvc1 without constraint bytes",
         initSegment(sampleEntry("hvc1", hvcC(0x01, 0x6000'0000, noConstraints, 93, {}))), "hvc1.1.6.L93"},
        {"hev1 high tier, profile space A, inner zero constraint",
         initSegment(sampleEntry("hev1", hvcC(0x40 | 0x20 | 0x02, 0x2000'0000, {0xB0, 0, 0x0A, 0, 0, 0}, 153, {}))),
         "hev1.A2.4.H153.B0.0.A"},
        {"dvhe with every constraint byte",
         initSegment(sampleEntry("dvhe", hvcC(0xC0 | 0x01, 0xFFFF'FFFF, {1, 2, 3, 4, 5, 6}, 120, {}))),
         "dvhe.C1.FFFFFFFF.L120.1.2.3.4.5.6"},
        {"dvh1 compatibility bit 0 becomes bit 31",
         initSegment(sampleEntry("dvh1", hvcC(0x01, 0x0000'0001, noConstraints, 90, {}))), "dvh1.1.80000000.L90"},
        {"hvcC of 12 bytes", initSegment(sampleEntry("hvc1", box("hvcC", zeros(12)))), std::nullopt},
        {"hvc1 whose config is an avcC", initSegment(sampleEntry("hvc1", avcC(0x64, 0, 0x28, 1, 1))), std::nullopt},
        {"entry shorter than the visual fields", initSegment(box("avc1", zeros(40))), std::nullopt},
        {"no stsd", box("moov", box("trak", {})), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(mp4CodecString(c.bytes), c.expected) << c.name;
}

TEST(MP4CodecString, EntryRunningPastTheBufferGivesNothing) {
    Bytes bytes = initSegment(sampleEntry("avc1", avcC(0x64, 0x00, 0x28, 1, 1)));
    const auto entry = sampleEntryType(bytes);
    ASSERT_TRUE(entry);
    bytes.resize(bytes.size() - 1);
    EXPECT_EQ(mp4CodecString(bytes), std::nullopt);
    EXPECT_FALSE(configHasParameterSets(bytes));
}

TEST(MP4CodecString, FixturesMadeByFFmpeg) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"h264.mp4", "avc1.640028"},
        {"hls_init.mp4", "avc1.42C00A"},
        {"fragmented_sidx.mp4", "avc1.42C00A"},
        {"hevc_hvc1.mp4", "hvc1.1.6.L30.90"},
        {"hevc_hev1.mp4", "hev1.1.6.L30.90"},
    };
    for (const auto& [file, codec] : cases) EXPECT_EQ(mp4CodecString(mp4Fixture(file)), codec) << file;
}

TEST(HevcCodecString, NeedsThirteenBytes) {
    EXPECT_EQ(hevcCodecString("hvc1", zeros(12)), std::nullopt);
    EXPECT_EQ(hevcCodecString("hvc1", zeros(13)), "hvc1.0.0.L0");
}

TEST(SampleEntryType, TypeAndPositionOfTheFirstEntry) {
    const Bytes bytes = initSegment(sampleEntry("hev1", completeHvcC()));
    const auto entry = sampleEntryType(bytes);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->type, "hev1");
    EXPECT_EQ(std::string(bytes.begin() + std::ptrdiff_t(entry->position),
                          bytes.begin() + std::ptrdiff_t(entry->position) + 4),
              "hev1");

    const auto invalid = sampleEntryType(initSegment(sampleEntry("a\xff\x62\x63", {})));
    ASSERT_TRUE(invalid);
    EXPECT_EQ(invalid->type,
              "a\xEF\xBF\xBD"
              "bc");
    // A payload of 16 bytes holds no complete entry type.
    EXPECT_EQ(sampleEntryType(box("stsd", zeros(16))), std::nullopt);
}

struct ParameterSetCase {
    std::string name;
    Bytes config;
    bool expected;
};

TEST(ConfigHasParameterSets, ReadsTheConfiguration) {
    const std::vector<ParameterSetCase> cases{
        {"hvcC with VPS, SPS and PPS", completeHvcC(), true},
        {"hvcC with an empty PPS array", hvcC(0x01, 0x6000'0000, noConstraints, 93, {{32, 1}, {33, 1}, {34, 0}}),
         false},
        {"hvcC without VPS", hvcC(0x01, 0x6000'0000, noConstraints, 93, {{33, 2}, {34, 1}}), false},
        {"hvcC with SEI besides", hvcC(0x01, 0x6000'0000, noConstraints, 93, {{32, 1}, {33, 1}, {34, 1}, {39, 1}}),
         true},
        {"hvcC whose array count promises more", box("hvcC", concat({zeros(22), Bytes{2, 0xA0, 0, 1, 0, 0}})), false},
        {"hvcC whose NAL unit runs past it", box("hvcC", concat({zeros(22), Bytes{1, 0xA0, 0, 1, 0, 9, 1, 2}})), false},
        {"hvcC of 22 bytes falls back to avcC", concat({box("hvcC", zeros(22)), avcC(0x64, 0, 0x28, 1, 1)}), true},
        {"avcC with SPS and PPS", avcC(0x64, 0, 0x28, 1, 1), true},
        {"avcC with one SPS and no PPS", avcC(0x64, 0, 0x28, 1, 0), false},
        {"avcC without SPS", avcC(0x64, 0, 0x28, 0, 1), false},
        {"avcC ending after its SPS", box("avcC", concat({Bytes{1, 0x64, 0, 0x28, 0xff, 0xe1}, nalUnit(3)})), false},
        {"avcC whose SPS runs past it", box("avcC", concat({Bytes{1, 0x64, 0, 0x28, 0xff, 0xe1}, u16(50), zeros(4)})),
         false},
        {"no configuration", box("btrt", zeros(12)), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(configHasParameterSets(initSegment(sampleEntry("hev1", c.config))), c.expected) << c.name;
    }
}

enum class Outcome { unchanged, rewritten, refused };

struct RewriteCase {
    std::string from;
    Bytes config;
    std::string to;
    Outcome expected;
};

TEST(RewriteSampleEntryType, RenamesOnlyWhereSafe) {
    const Bytes avcComplete = avcC(0x64, 0, 0x28, 1, 1);
    const Bytes hevcNoPPS = hvcC(0x01, 0x6000'0000, noConstraints, 93, {{32, 1}, {33, 1}, {34, 0}});
    const std::vector<RewriteCase> cases{
        {"hev1", completeHvcC(), "hvc1", Outcome::rewritten},
        {"hev1", hevcNoPPS, "hvc1", Outcome::refused},
        {"hev1", hevcNoPPS, "hev1", Outcome::unchanged},
        {"hvc1", completeHvcC(), "hev1", Outcome::refused},
        {"avc3", avcComplete, "avc1", Outcome::rewritten},
        {"avc3", avcC(0x64, 0, 0x28, 1, 0), "avc1", Outcome::refused},
        {"avc1", avcComplete, "avc3", Outcome::refused},
        {"dvhe", completeHvcC(), "dvh1", Outcome::rewritten},
        {"dvhe", completeHvcC(), "hvc1", Outcome::rewritten},
        {"dvh1", completeHvcC(), "hvc1", Outcome::rewritten},
        {"dvh1", hevcNoPPS, "hvc1", Outcome::refused},
        {"hvc1", completeHvcC(), "dvh1", Outcome::refused},
        {"hev1", completeHvcC(), "avc1", Outcome::refused},
        {"vp09", box("vpcC", zeros(12)), "hvc1", Outcome::refused},
    };
    for (const auto& c : cases) {
        const std::string name = c.from + ">" + c.to;
        const Bytes bytes = initSegment(sampleEntry(c.from, c.config));
        const auto result = rewriteSampleEntryType(bytes, c.to);
        if (c.expected == Outcome::refused) {
            EXPECT_EQ(result, std::nullopt) << name;
            continue;
        }
        ASSERT_TRUE(result) << name;
        if (c.expected == Outcome::unchanged) {
            EXPECT_EQ(*result, bytes) << name;
            continue;
        }
        const std::size_t position = sampleEntryType(bytes)->position;
        Bytes expected = bytes;
        std::copy(c.to.begin(), c.to.end(), expected.begin() + std::ptrdiff_t(position));
        EXPECT_EQ(*result, expected) << name;
    }
}

TEST(RewriteSampleEntryType, WithoutSampleEntryGivesTheBytesBack) {
    const Bytes bytes = box("moof", box("traf", {}));
    EXPECT_EQ(rewriteSampleEntryType(bytes, "hvc1"), bytes);
}

TEST(RewriteSampleEntryType, FFmpegHev1BecomesHvc1InFourBytes) {
    const Bytes hev1 = mp4Fixture("hevc_hev1.mp4");
    const auto rewritten = rewriteSampleEntryType(hev1, "hvc1");
    ASSERT_TRUE(rewritten);
    ASSERT_EQ(rewritten->size(), hev1.size());
    const std::size_t position = sampleEntryType(hev1)->position;
    Bytes expected = hev1;
    std::ranges::copy(std::string_view("hvc1"), expected.begin() + std::ptrdiff_t(position));
    EXPECT_EQ(*rewritten, expected);
    EXPECT_EQ(mp4CodecString(*rewritten), "hvc1.1.6.L30.90");
}

}  // namespace
}  // namespace velmora
