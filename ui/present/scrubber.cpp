/*
 * Computes the scrubber's bar and time texts, turns a drag into a seek position, and lists the
 * transport buttons. dragFraction is the shared step for drags: it turns a point into 0 to 1, and
 * dragEndSeek multiplies that by the duration.
 */
#include "ui/present/scrubber.h"

#include <algorithm>
#include <cmath>

#include "model/screen_values.h"

namespace velmora::ui {

ScrubberLook scrubberLook(const ScrubberInput& input) {
    const auto& [t, d, g] = input;
    ScrubberLook look;
    // When g is set it decides the bar, and with d also the times, so the two agree: g 0.25 and d
    // 200 give 50 elapsed and 150 remaining.
    if (g) {
        look.fraction = *g;
    } else if (t && d && *d > 0) {
        look.fraction = std::min(*t / *d, 1.0);
    }
    double elapsed = t.value_or(0);
    double remaining = d.value_or(0) - t.value_or(0);
    if (g && d) {
        elapsed = *g * *d;
        remaining = *d - *g * *d;
    }
    // A t beyond d, or a t without d, leaves a negative rest: 130 of 120 would show -10.
    if (remaining <= 0) remaining = 0;
    look.elapsed = formatDuration(elapsed);
    look.remaining = "\u2212" + formatDuration(remaining);
    return look;
}

double scrubberFill(double fraction, double width) {
    const double fill = fraction * width;
    // std::max would pass NaN on.
    if (!std::isfinite(fill)) return minimumFill;
    return std::max(fill, minimumFill);
}

double dragFraction(double x, double width) {
    // Written as a negated comparison so that a NaN width is caught along with 0 and negative
    // ones.
    if (!(width > 0) || std::isnan(x)) return 0;
    return std::clamp(x / width, 0.0, 1.0);
}

std::optional<double> dragEndSeek(std::optional<double> duration, double x, double width) {
    // No usable duration means no seek. With a duration of 120, x 150 on a width of 300 is 0.5 and
    // seeks to 60.
    if (!duration || !std::isfinite(*duration) || !(*duration > 0)) return std::nullopt;
    return *duration * dragFraction(x, width);
}

std::array<TransportButton, 4> transportButtons(bool playing) {
    return {{
        {TransportOperation::back, "gobackward.10", "Back 10 seconds", false},
        {TransportOperation::togglePause, playing ? "pause.fill" : "play.fill", playing ? "Pause" : "Play", true},
        {TransportOperation::forward, "goforward.10", "Forward 10 seconds", false},
        {TransportOperation::stop, "stop.fill", "Stop", false},
    }};
}

}  // namespace velmora::ui
