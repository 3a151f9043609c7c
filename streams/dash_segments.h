#pragma once

// The media segments of one representation of one period, with the address
// of its initialization segment, from the manifest alone.
//
//   auto [initialization, segments] = resolveSegments(manifest, representation, period, nowSeconds);
//
// Throws `DASHManifest::Failure` (unsupported) with one of:
//   "A DASH segment template names no media."
//   "A DASH segment template has neither a duration nor a timeline."
//   "This DASH period has no duration."
//   "A DASH segment list has no durations."
//   "Read the index first." (a segment base whose index has not been read)
//   "This DASH manifest lists too many segments." (more than `maximumSegmentCount`,
//       or numbers that overflow 64 bits)
// An empty list is no failure (a live window before the first segment, say).

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "streams/dash_manifest.h"

namespace velmora {

struct DASHSegment {
    std::string url;
    std::optional<DASHByteRange> range;  // absent: the whole resource
    double start = 0;                    // seconds on the presentation's timeline
    double duration = 0;                 // seconds
    std::int64_t number = 0;             // what a template writes for $Number$
    std::int64_t time = 0;               // media time in timescale units ($Time$)
    bool operator==(const DASHSegment&) const = default;
};

struct ResolvedSegments {
    std::optional<DASHManifest::Reference> initialization;
    std::vector<DASHSegment> segments;
    bool operator==(const ResolvedSegments&) const = default;
};

// A manifest cannot make one representation list more segments than this.
inline constexpr std::int64_t maximumSegmentCount = 100'000;

// `now` is in seconds since 1970; a live manifest lists the segments the
// server offers at that time.
ResolvedSegments resolveSegments(const DASHManifest& manifest, const DASHManifest::Representation& representation,
                                 const DASHManifest::Period& period, double now);

// A segment template text with $RepresentationID$, $Number$, $Time$ and
// $Bandwidth$ (with an optional printf width such as %05d) filled in.
std::string expandSegmentTemplate(std::string_view segmentTemplate, const DASHManifest::Representation& representation,
                                  std::int64_t number, std::int64_t time);

// `value` in decimal, zero-filled to the width of a "%0Nd" or "%Nd" format.
std::string formatTemplateNumber(std::int64_t value, std::string_view format);

// `text` resolved against `base`; percent-encoded first when it is no URL
// reference as written; `base` when neither works.
std::string resolveSegmentURL(std::string_view text, const std::string& base);

void to_json(nlohmann::json& json, const DASHSegment& segment);

}  // namespace velmora
