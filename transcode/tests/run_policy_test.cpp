/*
 * Tables of cases for three pure decisions about a transcode run: how far ahead it may be waited
 * for, whether a requested slot needs a new run, and when to pause or resume. The look-ahead of
 * the first feeds the limits seen in the second. No process or file is involved; a run is
 * described by its start and its head, which is empty until something is committed.
 */
#include "transcode/run_policy.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace velmora {
namespace {

TEST(RunPolicy, LookAheadFollowsTheSpeed) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Zero, negative, NaN and infinite speeds fall back to the 3 slots of an unknown speed. A slow
    // run still gets 1, and 1e300 is capped so that the result fits the integer.
    const std::vector<std::pair<std::optional<double>, std::int64_t>> cases{
        {std::nullopt, 3},   {6.0, 8}, {2.3, 3}, {0.2, 1}, {0.0, 3}, {-1.0, 3}, {nan, 3}, {infinity, 3},
        {1e300, 1000000000},
    };
    for (const auto& [speed, expected] : cases)
        EXPECT_EQ(lookAheadSlots(speed, 6.0), expected) << (speed ? std::to_string(*speed) : "unknown");
}

TEST(RunPolicy, KeepsTheRunForSlotsItWillSoonReach) {
    struct Case {
        const char* name;
        std::optional<RunReach> run;
        std::int64_t slot;
        bool hasFile;
        std::optional<double> speed;
        bool fromStartOnly;
        // Empty means the current run is kept; a value is the slot where a new run starts.
        std::optional<std::int64_t> expected;
    };
    const RunReach at20{20, 25};
    const RunReach fresh40{40, std::nullopt};
    const RunReach relay{0, 5};
    // The run is kept up to its next slot plus the look-ahead. With head 25 the next slot is 26,
    // so 29 is the limit at 3 slots and 34 at 8. Without a head, the start counts as next: 40 + 3
    // = 43. Slots at or behind the head without a file need a restart, as the run has passed them.
    const std::vector<Case> cases{
        {"no run", std::nullopt, 12, false, std::nullopt, false, 12},
        {"no run, init before any slot", std::nullopt, -1, false, std::nullopt, false, 0},
        {"start of the run", at20, 20, true, std::nullopt, false, std::nullopt},
        {"within three slots of the head", at20, 29, false, std::nullopt, false, std::nullopt},
        {"beyond the look-ahead", at20, 30, false, std::nullopt, false, 30},
        {"before the run", at20, 19, false, std::nullopt, false, 19},
        {"faster runs reach further", at20, 34, false, 6.0, false, std::nullopt},
        {"but not that far", at20, 35, false, 6.0, false, 35},
        {"behind the head without its file", at20, 23, false, std::nullopt, false, 23},
        {"at the head without its file", at20, 25, false, std::nullopt, false, 25},
        {"nothing committed yet", fresh40, 43, false, std::nullopt, false, std::nullopt},
        {"nothing committed yet, too far", fresh40, 44, false, std::nullopt, false, 44},
        {"relay without a run starts at 0", std::nullopt, 12, false, std::nullopt, true, 0},
        {"relay keeps its run for a jump ahead", relay, 30, false, std::nullopt, true, std::nullopt},
        {"relay keeps its run for a lost slot", relay, 3, false, std::nullopt, true, std::nullopt},
        {"relay restarts for a lost slot 0", relay, 0, false, std::nullopt, true, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runStartFor(c.run, c.slot, c.hasFile, c.speed, 6.0, c.fromStartOnly), c.expected) << c.name;
}

TEST(RunPolicy, PacingHasHysteresis) {
    struct Case {
        bool suspended;
        RunReach run;
        std::int64_t playhead;
        PacingChange expected;
    };
    // A run pauses when its head is more than 50 slots ahead (70 - 19 = 51) and resumes below 25
    // (70 - 46 = 24). Between the two it stays as it is, so it doesn't flip at one limit. Without
    // a head, the start slot is used.
    const std::vector<Case> cases{
        {false, {0, 70}, 20, PacingChange::none},
        {false, {0, 70}, 19, PacingChange::pause},
        {true, {0, 70}, 45, PacingChange::none},
        {true, {0, 70}, 46, PacingChange::resume},
        {false, {100, std::nullopt}, 40, PacingChange::pause},
        {true, {0, 70}, 90, PacingChange::resume},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pacingChange(c.suspended, c.run, c.playhead), c.expected)
            << c.suspended << " head " << c.run.head.value_or(-1) << " playhead " << c.playhead;
}

}  // namespace
}  // namespace velmora
