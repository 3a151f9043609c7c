#pragma once

// WebVTT subtitle tracks: reading the file that ffmpeg extracts, and writing
// the per-slot files of an HLS subtitle rendition. Reading never fails:
// blocks without a usable timing line or text are skipped. Pure functions.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct WebVTT {
    struct Cue {
        double start = 0;  // seconds on the source's timeline
        double end = 0;
        std::string text;  // payload lines joined by line feeds, trimmed, never empty

        bool operator==(const Cue&) const = default;
    };
    std::vector<Cue> cues;  // by start time; equal starts keep the file's order

    bool operator==(const WebVTT&) const = default;
};

WebVTT parseWebVTT(std::string_view text);

// "hh:mm:ss.ttt" or "mm:ss.ttt" (a comma for the point too); hours may have
// any number of digits and pieces may carry fractions. Nothing for another
// shape, a piece that is not a number, or a time that is not finite.
std::optional<double> parseVTTTimestamp(std::string_view text);

// "%02d:%02d:%02d.%03d" of hours, minutes, seconds, milliseconds, rounded to
// the millisecond; a negative or NaN time is 0.
std::string vttTimestamp(double seconds);

// The file of one slot: the header that maps local time 0 to `timelineOffset`
// on the MPEG-TS clock, then every cue that overlaps [slotStart, slotEnd)
// with its own times.
std::string vttSegmentText(const std::vector<WebVTT::Cue>& cues, double slotStart, double slotEnd,
                           double timelineOffset);

}  // namespace velmora
