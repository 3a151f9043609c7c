/*
 * Computes plain numbers and texts for drawing: hex colours, the segment map's geometry, its label
 * and the app mark's sizes. segmentGeometry relies on readyRuns to merge neighbouring slots before
 * scaling them to the track. Nothing is stored between calls.
 */
#include "ui/present/theme.h"

#include <cmath>
#include <cstdio>

namespace velmora::ui {

std::string hexColour(const Colour& colour) {
    const auto byte = [](double channel) { return static_cast<int>(std::lround(channel * 255)); };
    // Room for "#", six digits and the closing null, which holds for channels from 0 to 1.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(colour.red), byte(colour.green), byte(colour.blue));
    return text;
}

std::vector<SlotRun> readyRuns(const std::set<std::int64_t>& ready) {
    std::vector<SlotRun> runs;
    for (const auto index : ready) {
        // A set is sorted and has no duplicates, so only the last run can grow: after 0, 1, 2 it
        // is [0, 3), and 5 starts a new one.
        if (!runs.empty() && runs.back().hi == index) {
            ++runs.back().hi;
        } else {
            runs.push_back({index, index + 1});
        }
    }
    return runs;
}

SegmentGeometry segmentGeometry(double width, std::int64_t slots, const std::set<std::int64_t>& ready,
                                std::optional<std::int64_t> playhead, std::optional<std::int64_t> encoding) {
    SegmentGeometry geometry;
    // Also keeps the division below from dividing by zero.
    if (slots < 1) return geometry;
    const double slot = width / static_cast<double>(slots);
    for (const auto& run : readyRuns(ready)) {
        geometry.runs.push_back({static_cast<double>(run.lo) * slot, static_cast<double>(run.hi - run.lo) * slot});
    }
    if (encoding && *encoding < slots) geometry.encodingCentre = (static_cast<double>(*encoding) + 0.5) * slot;
    if (playhead) geometry.playheadX = (static_cast<double>(*playhead) + 0.5) * slot - 1;
    return geometry;
}

std::string segmentMapLabel(std::int64_t ready, std::int64_t slots) {
    return std::to_string(ready) + " of " + std::to_string(slots) + " segments ready";
}

AppMarkMetrics appMarkMetrics(double size) {
    return {0.26 * size, 0.5 * size, 0.12 * size};
}

}  // namespace velmora::ui
