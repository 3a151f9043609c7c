/*
 * Times sleepOnBootClock with the steady clock for a positive, a zero and a negative length, and
 * holds each sleep between two bounds.
 */
#include "transcode/boot_clock_sleep.h"

#include <gtest/gtest.h>

#include <chrono>

#include "testing/run_awaitable.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

TEST(BootClockSleep, SleepsAtLeastTheLengthAndNotAtAllForNone) {
    struct Case {
        std::chrono::duration<double> length;
        std::chrono::milliseconds atLeast;
        std::chrono::milliseconds below;
    };
    // The 80 ms sleep gets a loose upper bound for a loaded machine; zero and -1 s must return
    // within 50 ms.
    for (const Case& sleep : {Case{0.08s, 80ms, 5000ms}, Case{0s, 0ms, 50ms}, Case{-1s, 0ms, 50ms}}) {
        const auto start = std::chrono::steady_clock::now();
        test_support::runAwaitable(sleepOnBootClock(sleep.length));
        const auto slept = std::chrono::steady_clock::now() - start;
        EXPECT_GE(slept, sleep.atLeast) << sleep.length.count();
        EXPECT_LT(slept, sleep.below) << sleep.length.count();
    }
}

}  // namespace
}  // namespace velmora
