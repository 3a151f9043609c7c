#pragma once

// The now-playing card's scrubber and transport: the bar's fraction and fill, the two time
// texts, what a drag's end seeks, and the transport's buttons.
//
//   scrubberLook({.position = 0, .duration = 3725}).remaining   // "−1:02:05"
//   dragEndSeek(600, 150, 300)                                  // 300 s: the middle of the bar
//   scrubberFill(NAN, 300)                                      // 6: the minimum, never NaN

#include <array>
#include <optional>
#include <string>

namespace velmora::ui {

inline constexpr double minimumFill = 6;

struct ScrubberInput {
    std::optional<double> position{};  // seconds, as the TV reported
    std::optional<double> duration{};
    std::optional<double> dragging{};  // the fraction under the pointer during a drag
};

struct ScrubberLook {
    double fraction = 0;  // not capped below: a negative position gives the minimum fill
    std::string elapsed{};
    std::string remaining{};  // "−" and the time
    bool operator==(const ScrubberLook&) const = default;
};

ScrubberLook scrubberLook(const ScrubberInput& input);
// max(fraction × width, 6); a width that cannot be computed is 6.
double scrubberFill(double fraction, double width);
// Where the pointer is on a bar `width` wide, 0…1.
double dragFraction(double x, double width);
// The position a drag ending at `x` seeks to: none without a finite duration above 0.
std::optional<double> dragEndSeek(std::optional<double> duration, double x, double width);

enum class TransportOperation { back, togglePause, forward, stop };

struct TransportButton {
    TransportOperation operation;
    std::string symbol;
    std::string name;  // the tooltip and the accessible name
    bool large = false;
    bool operator==(const TransportButton&) const = default;
};

std::array<TransportButton, 4> transportButtons(bool playing);
// The seconds `skipBy` is given for the back and forward buttons.
inline constexpr double transportSkip = 10;

}  // namespace velmora::ui
