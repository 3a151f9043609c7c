/*
 * Checks the arithmetic behind the playback bar: the fraction and the two time labels, the width
 * of the fill, the seek that ends a drag and the buttons beside it. Much of it concerns doubles
 * that are infinite, undefined or too large, which must end in a placeholder, a minimum width or
 * no seek at all.
 */
#include "ui/present/scrubber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora::ui {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Two characters are easy to confuse here: the placeholder is made of en dashes (U+2013), while
// the sign before a remaining time is a true minus (U+2212).
const std::string none = "\u2013:\u2013\u2013";

// With a duration, a drag replaces the position: 0.5 of 600 s reads 5:00 on both sides. The
// fraction is capped at 1 but not at 0, so -5 of 100 s gives -0.05 and 105 s, or 1:45, remaining.
// At 9.3e18 s the fraction still works, but the times pass the signed 64-bit limit of about
// 9.22e18 and show the placeholder.
TEST(Scrubber, FractionAndTimesFollowPositionDurationAndDrag) {
    struct Row {
        ScrubberInput input;
        double fraction;
        std::string elapsed, remaining;
        const char* why;
    };
    const Row rows[] = {
        {{}, 0, "0:00", "\u22120:00", "no status yet"},
        {{.position = 0, .duration = 3725}, 0, "0:00", "\u22121:02:05", "hours in the remaining time"},
        {{.position = 90, .duration = 60}, 1, "1:30", "\u22120:00", "past the end: capped, remaining 0"},
        {{.position = -5, .duration = 100}, -0.05, none, "\u22121:45", "a negative position"},
        {{.position = 30, .duration = 0}, 0, "0:30", "\u22120:00", "a zero duration gives no fraction"},
        {{.position = 30}, 0, "0:30", "\u22120:00", "no duration"},
        {{.position = 10, .duration = 600, .dragging = 0.5}, 0.5, "5:00", "\u22125:00", "a drag shows its place"},
        {{.position = 10, .dragging = 0.5}, 0.5, "0:10", "\u22120:00", "a drag without duration keeps the position"},
        {{.position = inf, .duration = inf}, nan, none, "\u2212" + none, "infinite times"},
        {{.position = nan, .duration = 100}, nan, none, "\u2212" + none, "an undefined position"},
        {{.position = 9.3e18, .duration = 18.6e18}, 0.5, none, "\u2212" + none, "2^63 s and more"},
    };
    for (const auto& row : rows) {
        const auto look = scrubberLook(row.input);
        // NaN is unequal to itself, so an ordinary comparison would fail even on the right result.
        if (std::isnan(row.fraction)) {
            EXPECT_TRUE(std::isnan(look.fraction)) << row.why;
        } else {
            EXPECT_DOUBLE_EQ(look.fraction, row.fraction) << row.why;
        }
        EXPECT_EQ(look.elapsed, row.elapsed) << row.why;
        EXPECT_EQ(look.remaining, row.remaining) << row.why;
    }
}

// Half of a 300-wide bar is 150, and 6 is the floor. An infinite fraction also falls to 6, not to
// the full width, so it is not simply capped at 1.
TEST(Scrubber, TheFillNeverGoesBelowItsMinimumOrBecomesNaN) {
    struct Row {
        double fraction, width, expected;
    };
    const Row rows[] = {
        {0, 300, 6}, {-0.05, 300, 6}, {0.5, 300, 150}, {1, 300, 300}, {nan, 300, 6}, {inf, 300, 6}, {-inf, 300, 6},
        {0.5, nan, 6},
    };
    for (const auto& row : rows) EXPECT_EQ(scrubberFill(row.fraction, row.width), row.expected) << row.fraction;
}

// The place is clamped to the bar before it is scaled: 150 of 300 is half, so 600 s gives 300, and
// 999 gives the full 600. An empty result means no seek, which differs from 0, a seek to the
// start; a bad duration gives the first, a bad place or a bar without width the second.
TEST(Scrubber, ADragsEndSeeksWithinTheDurationOrNotAtAll) {
    struct Row {
        std::optional<double> duration;
        double x;
        std::optional<double> expected;
        const char* why;
    };
    const Row rows[] = {
        {600, 150, 300, "a click in the middle"},
        {600, -40, 0, "beyond the left end"},
        {600, 999, 600, "beyond the right end"},
        {std::nullopt, 150, std::nullopt, "no duration"},
        {0, 150, std::nullopt, "a zero duration"},
        {inf, 150, std::nullopt, "an infinite duration"},
        {nan, 150, std::nullopt, "an undefined duration"},
        {600, nan, 0, "an undefined place"},
    };
    for (const auto& row : rows) EXPECT_EQ(dragEndSeek(row.duration, row.x, 300), row.expected) << row.why;
    EXPECT_EQ(dragEndSeek(600, 10, 0), 0) << "a bar of no width";
}

// Position in the array matters as much as content: back, toggle, forward, stop. For the paused
// state just slot 1 is checked, where the symbol and label change but the operation and the final
// flag stay.
TEST(Scrubber, TransportButtonsFollowPlaying) {
    const auto playing = transportButtons(true);
    EXPECT_EQ(playing[0], (TransportButton{TransportOperation::back, "gobackward.10", "Back 10 seconds", false}));
    EXPECT_EQ(playing[1], (TransportButton{TransportOperation::togglePause, "pause.fill", "Pause", true}));
    EXPECT_EQ(playing[2], (TransportButton{TransportOperation::forward, "goforward.10", "Forward 10 seconds", false}));
    EXPECT_EQ(playing[3], (TransportButton{TransportOperation::stop, "stop.fill", "Stop", false}));
    EXPECT_EQ(transportButtons(false)[1], (TransportButton{TransportOperation::togglePause, "play.fill", "Play", true}));
}

}  // namespace
}  // namespace velmora::ui
