#pragma once

// The theme's numbers: colours, the segment map's geometry and the app mark's metrics.
// QML draws what these compute, so the rules have tests without a window.
//
//   readyRuns({0, 1, 2, 5, 6})          // [0, 3) and [5, 7): one shape per run
//   segmentMapLabel(5, 10)              // "5 of 10 segments ready"
//   appMarkMetrics(30).cornerRadius     // 7.8

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora::ui {

struct Colour {
    double red, green, blue;
};

inline constexpr Colour accentColour{0.24, 0.56, 1.0};
inline constexpr Colour accentLightColour{0.62, 0.82, 1.0};
inline constexpr Colour inkColour{0.04, 0.06, 0.16};
inline constexpr Colour navyColour{0.10, 0.16, 0.36};
inline constexpr Colour successColour{0.19, 0.75, 0.44};
// The desktop's orange and red, dark enough to read on a light window.
inline constexpr Colour warningColour{0.90, 0.45, 0.0};
inline constexpr Colour failureColour{0.86, 0.16, 0.16};
// "#3d8fff"
std::string hexColour(const Colour& colour);

// Consecutive ready segments as half-open runs [first, second), ascending.
struct SlotRun {
    std::int64_t lo, hi;
    bool operator==(const SlotRun&) const = default;
};
std::vector<SlotRun> readyRuns(const std::set<std::int64_t>& ready);

struct Rect {
    double x, width;
    bool operator==(const Rect&) const = default;
};
// Where the segment map draws on a track `width` wide: one rectangle per run, the dot of the
// segment being encoded (centre x; none at or past the last slot) and the playhead's bar
// (left x; past the track it is clipped away, so it is kept as it is).
struct SegmentGeometry {
    std::vector<Rect> runs;
    std::optional<double> encodingCentre;
    std::optional<double> playheadX;
};
SegmentGeometry segmentGeometry(double width, std::int64_t slots, const std::set<std::int64_t>& ready,
                                std::optional<std::int64_t> playhead, std::optional<std::int64_t> encoding);
std::string segmentMapLabel(std::int64_t ready, std::int64_t slots);

struct AppMarkMetrics {
    double cornerRadius, boltSize, glowRadius;
};
AppMarkMetrics appMarkMetrics(double size);

}  // namespace velmora::ui
