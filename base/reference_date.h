#pragma once

#include <chrono>
#include <string>

namespace velmora {

using Clock = std::chrono::system_clock;

// State files keep dates as seconds since 2001-01-01 00:00:00 UTC with their fraction.
inline constexpr double referenceDateOffset = 978307200.0;

inline double secondsSinceReferenceDate(Clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count() - referenceDateOffset;
}

inline Clock::time_point dateFromReferenceSeconds(double seconds) {
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds + referenceDateOffset)));
}

// Seconds as plain decimal with the fewest digits that read back the same, never
// without a point: a whole second ends in ".0", and 1700000000 is not "1.7e+09".
std::string secondsText(double seconds);

}  // namespace velmora
