/*
 * Checks how a VideoOutput is mapped to a switch rule and an ordered list of HDR layers, each list
 * ending in sdr. One parameterised test feeds switchRuleAndLayers with combinations of sample
 * entry, range, transform, Dolby Vision record and HDR10+ flag. The remaining tests cover
 * finalizeVideoOutput, which stores such a result in the output, and the text forms of rules and
 * layers.
 */
#include "media/switching_rules.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using enum HDRLayer;
using Entry = VideoOutput::SampleEntry;
using Range = VideoOutput::Range;
using Transform = VideoOutput::Transform;

// Defaults to a plain copy without a Dolby Vision record. The summary is a marker value that lets
// the finalize test notice if that field is touched.
VideoOutput output(Entry entry, Range range, Transform transform = Transform::copy,
                   std::optional<VideoOutput::DVRecord> record = std::nullopt) {
    VideoOutput made;
    made.sampleEntry = entry;
    made.videoRange = range;
    made.transform = transform;
    made.dolbyVision = record;
    made.summary = "unchanged";
    return made;
}

VideoOutput::DVRecord record(std::int64_t profile, std::int64_t compatibilityID) {
    return {profile, 6, compatibilityID};
}

// The name becomes part of the GoogleTest test name, so it must be unique and made of letters,
// digits and underscores. hdr10PlusSEI is passed next to the output, and the expected layers show
// whether it has an effect.
struct SwitchCase {
    const char* name;
    VideoOutput output;
    bool hdr10PlusSEI;
    SwitchRuleAndLayers expected;
};

// The case's name, not its bytes: CTest names carry the printed value.
void PrintTo(const SwitchCase& row, std::ostream* out) { *out << row.name; }

class SwitchRuleTable : public testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchRuleTable, GivesTheRuleAndLayers) {
    EXPECT_EQ(switchRuleAndLayers(GetParam().output, GetParam().hdr10PlusSEI), GetParam().expected);
}

// Near-identical neighbours show what decides. A p7ToP81 output carries the same record as DV81,
// so the transform alone picks sw_dv7. A profile 5 record gives sw_dv5 under dvh1 with
// compatibility ID 0 or 4, but under hvc1 an ID of 4 gives sw_dv84. The HDR10+ flag adds a layer
// to PQ hvc1 output made by a copy or a profile 7 transform; it adds none after a transcode, for
// VP9, for SDR range or for DV5.
INSTANTIATE_TEST_SUITE_P(
    Outputs, SwitchRuleTable,
    testing::Values(
        SwitchCase{"DV5",
                   output(Entry::dvh1, Range::PQ, Transform::copy, record(5, 0)),
                   true,
                   {SwitchRuleID::sw_dv5, {dolbyVision, converted, sdr}}},
        SwitchCase{"DV5AnyCompatibilityID",
                   output(Entry::dvh1, Range::PQ, Transform::copy, record(5, 4)),
                   false,
                   {SwitchRuleID::sw_dv5, {dolbyVision, converted, sdr}}},
        SwitchCase{"Profile5RecordOnHvc1FallsToCompatibilityID",
                   output(Entry::hvc1, Range::PQ, Transform::copy, record(5, 4)),
                   false,
                   {SwitchRuleID::sw_dv84, {dolbyVision, hlg, sdr}}},
        SwitchCase{"DV7WithHDR10Plus",
                   output(Entry::hvc1, Range::PQ, Transform::p7ToP81, record(8, 1)),
                   true,
                   {SwitchRuleID::sw_dv7, {dolbyVision, hdr10Plus, hdr10, sdr}}},
        SwitchCase{"DV7",
                   output(Entry::hvc1, Range::PQ, Transform::p7ToP81, record(8, 1)),
                   false,
                   {SwitchRuleID::sw_dv7, {dolbyVision, hdr10, sdr}}},
        SwitchCase{"DV82",
                   output(Entry::hvc1, Range::SDR, Transform::copy, record(8, 2)),
                   true,
                   {SwitchRuleID::sw_dv82, {dolbyVision, sdr}}},
        SwitchCase{"DV84",
                   output(Entry::hvc1, Range::HLG, Transform::copy, record(8, 4)),
                   false,
                   {SwitchRuleID::sw_dv84, {dolbyVision, hlg, sdr}}},
        SwitchCase{"DV81WithHDR10Plus",
                   output(Entry::hvc1, Range::PQ, Transform::copy, record(8, 1)),
                   true,
                   {SwitchRuleID::sw_dv81, {dolbyVision, hdr10Plus, hdr10, sdr}}},
        SwitchCase{"DV81",
                   output(Entry::hvc1, Range::PQ, Transform::copy, record(8, 1)),
                   false,
                   {SwitchRuleID::sw_dv81, {dolbyVision, hdr10, sdr}}},
        SwitchCase{"SDR", output(Entry::avc1, Range::SDR), true, {SwitchRuleID::sw_sdr, {sdr}}},
        SwitchCase{"VP9HLG", output(Entry::vp09, Range::HLG), false, {SwitchRuleID::sw_hlg, {hlg, sdr}}},
        SwitchCase{"BaseLayerOfDV7",
                   output(Entry::hvc1, Range::PQ, Transform::p7BaseLayer),
                   true,
                   {SwitchRuleID::sw_dv7, {hdr10Plus, hdr10, sdr}}},
        SwitchCase{
            "HDR10Plus", output(Entry::hvc1, Range::PQ), true, {SwitchRuleID::sw_hdr10plus, {hdr10Plus, hdr10, sdr}}},
        SwitchCase{"HDR10", output(Entry::hvc1, Range::PQ), false, {SwitchRuleID::sw_hdr10, {hdr10, sdr}}},
        SwitchCase{"ConversionDropsHDR10Plus",
                   output(Entry::hvc1, Range::PQ, Transform::transcodeHEVC),
                   true,
                   {SwitchRuleID::sw_hdr10, {hdr10, sdr}}},
        SwitchCase{
            "VP9CopyDropsHDR10Plus", output(Entry::vp09, Range::PQ), true, {SwitchRuleID::sw_hdr10, {hdr10, sdr}}}),
    [](const testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

TEST(FinalizeVideoOutput, FillsOnlyTheRuleAndLayers) {
    const VideoOutput before = output(Entry::hvc1, Range::PQ, Transform::copy, record(8, 1));
    VideoFacts facts;
    facts.hasHDR10PlusSEI = true;

    VideoOutput after = finalizeVideoOutput(before, facts);
    EXPECT_EQ(after.switchRule, SwitchRuleID::sw_dv81);
    EXPECT_EQ(after.layers, (std::vector<HDRLayer>{dolbyVision, hdr10Plus, hdr10, sdr}));
    // Clearing the two filled fields must give back the input exactly, so a change to another
    // member, such as the summary, fails the comparison.
    after.switchRule.reset();
    after.layers.reset();
    EXPECT_EQ(after, before);
}

TEST(SwitchVocabulary, RawValuesRoundTrip) {
    // Adding or removing a rule must update this count; the round trip below then covers a new
    // rule by itself.
    ASSERT_EQ(allSwitchRuleIDs().size(), 9u);
    for (SwitchRuleID id : allSwitchRuleIDs()) EXPECT_EQ(switchRuleIDFromRawValue(rawValue(id)), id);
    EXPECT_EQ(rawValue(allSwitchRuleIDs().front()), "sw_dv5");
    EXPECT_EQ(rawValue(allSwitchRuleIDs().back()), "sw_sdr");
    EXPECT_EQ(rawValue(converted), "converted by Apple TV");
    // Layers parse from their display text, not from the enumerator name, so hdr10Plus itself is
    // rejected.
    EXPECT_EQ(hdrLayerFromRawValue("HDR10+"), hdr10Plus);
    EXPECT_EQ(hdrLayerFromRawValue("hdr10Plus"), std::nullopt);
    EXPECT_EQ(switchRuleIDFromRawValue("sw_dv9"), std::nullopt);
}

}  // namespace
}  // namespace velmora
