/*
 * Checks how hardware support is worked out from an encoder list and a decode test, both passed in
 * as plain values so the expected result is the same on every machine. Two further tests ask the
 * real machine: one runs only without a render node, the other compares the shared value with a
 * new detection.
 */
#include "transcode/hardware_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace velmora {
namespace {

const std::uint32_t hvc1 = fourCC("hvc1");
const std::uint32_t avc1 = fourCC("avc1");

TEST(HardwareSupport, CodecTypesAreBigEndianFourCharacterCodes) {
    EXPECT_EQ(hvc1, 0x68766331u);
    EXPECT_EQ(decoderFourCCs().at("prores"), 0x6170636Eu);
    EXPECT_EQ(decoderFourCCs().size(), 7u);
}

TEST(HasHardwareEncoder, NeedsAHardwareEntryOfThatCodecType) {
    using List = std::vector<EncoderListEntry>;
    // A missing codec type or acceleration key counts as no hardware. The last case shows that the
    // search goes on past a software entry of the same type.
    const std::vector<std::tuple<std::string, List, bool>> cases{
        {"empty list", {}, false},
        {"software only", {{hvc1, false}}, false},
        {"no acceleration key", {{hvc1, std::nullopt}}, false},
        {"no codec type", {{std::nullopt, true}}, false},
        {"another codec in hardware", {{avc1, true}}, false},
        {"software, then hardware", {{hvc1, false}, {avc1, true}, {hvc1, true}}, true},
    };
    for (const auto& [name, list, expected] : cases) EXPECT_EQ(hasHardwareEncoder(hvc1, list), expected) << name;
}

TEST(HardwareSupport, DecodersComeFromTheDecodeTestWhateverTheEncoders) {
    const auto support = assembleHardwareSupport({}, [](std::uint32_t type) { return type == hvc1 || type == avc1; });
    EXPECT_EQ(support, (HardwareSupport{false, false, {"h264", "hevc"}}));

    const auto encodersOnly =
        assembleHardwareSupport({{avc1, true}, {hvc1, true}}, [](std::uint32_t) { return false; });
    EXPECT_EQ(encodersOnly, (HardwareSupport{true, true, {}}));
}

bool hasRenderNode() {
    std::error_code error;
    // With the error code passed in, a missing /dev/dri gives an empty range instead of an
    // exception, so the answer is false.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

TEST(HardwareSupport, NoRenderNodeMeansNoHardware) {
    if (hasRenderNode()) GTEST_SKIP() << "this machine has a render node";
    EXPECT_EQ(detectHardware(), HardwareSupport{});
    EXPECT_EQ(sharedRenderNode(), std::nullopt);
}

TEST(HardwareSupport, SharedValueIsTheSameForConcurrentFirstReaders) {
    std::vector<const HardwareSupport*> seen(8);
    std::vector<std::thread> readers;
    // The vector has its full size before the threads start, so the captured slots never move, and
    // each thread writes its own.
    for (auto& slot : seen) readers.emplace_back([&slot] { slot = &sharedHardwareSupport(); });
    for (auto& reader : readers) reader.join();
    for (const auto* value : seen) EXPECT_EQ(value, seen.front());
    EXPECT_EQ(*seen.front(), detectHardware());
}

}  // namespace
}  // namespace velmora
