/*
 * Pins the numbers behind the theme: grouping ready slots into runs, placing them on a track, the
 * segment label, the app mark's proportions and colours as hex text. Most expected values are
 * small enough to work out by hand, so a changed formula shows up as a wrong number.
 */
#include "ui/present/theme.h"

#include <gtest/gtest.h>

namespace velmora::ui {
namespace {

TEST(Theme, ReadySlotsBecomeOneRunPerConsecutiveStretch) {
    EXPECT_EQ(readyRuns({0, 1, 2, 5, 6}), (std::vector<SlotRun>{{0, 3}, {5, 7}}));
    EXPECT_EQ(readyRuns({}), std::vector<SlotRun>{});
    EXPECT_EQ(readyRuns({4}), (std::vector<SlotRun>{{4, 5}}));
    EXPECT_EQ(readyRuns({1, 3, 5}), (std::vector<SlotRun>{{1, 2}, {3, 4}, {5, 6}}));
}

TEST(Theme, SegmentGeometryDrawsRunsDotAndPlayhead) {
    // The playhead is passed before the encoding slot. Each slot is 100 / 10 = 10 wide, so
    // encoding slot 7 centres at 7.5 * 10 = 75 and playhead slot 4 gives 4.5 * 10 - 1 = 44.
    const auto geometry = segmentGeometry(100, 10, {0, 1, 2, 5, 6}, 4, 7);
    EXPECT_EQ(geometry.runs, (std::vector<Rect>{{0, 30}, {50, 20}}));
    EXPECT_DOUBLE_EQ(*geometry.encodingCentre, 75);
    EXPECT_DOUBLE_EQ(*geometry.playheadX, 44);
}

TEST(Theme, SegmentGeometryEdges) {
    struct Row {
        std::int64_t slots;
        std::optional<std::int64_t> playhead, encoding;
        bool runs, dot, bar;
        const char* why;
    };
    const Row rows[] = {
        {0, 0, 0, false, false, false, "no slots: only the track"},
        {-1, 0, 0, false, false, false, "a negative count draws nothing either"},
        {10, std::nullopt, 10, true, false, false, "encoding at the slot count: no dot"},
        {10, std::nullopt, 9, true, true, false, "the last slot encoding: a dot"},
        {10, 10, std::nullopt, true, false, true, "a playhead at the end is kept and clipped by the track"},
    };
    for (const auto& row : rows) {
        const auto geometry = segmentGeometry(100, row.slots, {0, 1}, row.playhead, row.encoding);
        EXPECT_EQ(!geometry.runs.empty(), row.runs) << row.why;
        EXPECT_EQ(geometry.encodingCentre.has_value(), row.dot) << row.why;
        EXPECT_EQ(geometry.playheadX.has_value(), row.bar) << row.why;
    }
    // Slot 10 of 10 gives 10.5 * 10 - 1 = 104, beyond the track's 100.
    EXPECT_GT(*segmentGeometry(100, 10, {}, 10, std::nullopt).playheadX, 100) << "past the track";
}

TEST(Theme, LabelsCountReadyEvenWithoutSlots) {
    EXPECT_EQ(segmentMapLabel(5, 10), "5 of 10 segments ready");
    EXPECT_EQ(segmentMapLabel(3, 0), "3 of 0 segments ready");
}

TEST(Theme, AppMarkOfThirtyPoints) {
    const auto metrics = appMarkMetrics(30);
    EXPECT_DOUBLE_EQ(metrics.cornerRadius, 7.8);
    EXPECT_DOUBLE_EQ(metrics.boltSize, 15);
    EXPECT_DOUBLE_EQ(metrics.glowRadius, 3.6);
}

TEST(Theme, ColoursAsHexText) {
    // Channels are rounded, not cut: 0.56 * 255 = 142.8 becomes 143, which is 8f.
    EXPECT_EQ(hexColour(accentColour), "#3d8fff");
    EXPECT_EQ(hexColour(successColour), "#30bf70");
    EXPECT_EQ(hexColour(inkColour), "#0a0f29");
}

}  // namespace
}  // namespace velmora::ui
