/*
 * Turns one representation's addressing into a flat list of segments with addresses, start times,
 * lengths, numbers and media times. resolveSegments picks the path: a template is expanded from
 * its timeline or a fixed duration, a list pairs its references with lengths, and anything but an
 * unread segment base becomes one whole segment. Sums run in 128 bits and are narrowed to 64 as
 * segments are made. Nothing is kept between calls; the clock comes in as `now`.
 */
#include "streams/dash_segments.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/decimal_integer.h"
#include "streams/dash_url.h"

namespace velmora {
namespace {

using Manifest = DASHManifest;
using Wide = __int128;

constexpr Wide int64Max = std::numeric_limits<std::int64_t>::max();
constexpr Wide int64Min = std::numeric_limits<std::int64_t>::min();

[[noreturn]] void failTooMany() { throw Manifest::Failure::unsupported("This DASH manifest lists too many segments."); }

// Every media time, number and count stays within 64 bits, or the manifest is refused.
std::int64_t narrow(Wide value) {
    if (value > int64Max || value < int64Min) failTooMany();
    return static_cast<std::int64_t>(value);
}

// A double count or index as an integer; refused when it cannot be one.
Wide wholeCount(double value) {
    // The finite test is needed because NaN compares false with the bound and would reach the
    // cast, which is undefined for it.
    if (!std::isfinite(value) || std::fabs(value) > 9.0e18) failTooMany();
    return static_cast<Wide>(value);
}

// Rounds up. Division drops the fraction toward zero, so a step up is needed only when a remainder
// is left and the signs agree: 10 / 4 gives 2 and becomes 3, while -10 / 4 gives -2, already the
// ceiling. The denominator must not be zero.
Wide ceilDivide(Wide numerator, Wide denominator) {
    Wide quotient = numerator / denominator;
    if ((numerator % denominator != 0) && ((numerator > 0) == (denominator > 0))) ++quotient;
    return quotient;
}

// Rounds down, the mirror case: -10 / 4 gives -2 and becomes -3, while 10 / 4 stays 2.
Wide floorDivide(Wide numerator, Wide denominator) {
    Wide quotient = numerator / denominator;
    if ((numerator % denominator != 0) && ((numerator > 0) != (denominator > 0))) --quotient;
    return quotient;
}

// Converts timescale units to seconds. The timescale must be at least 1, which both builders
// ensure with std::max.
struct Timing {
    double timescale;
    std::int64_t presentationTimeOffset;
    double periodStart;

    // The offset comes off in 128 bits, so the difference can't overflow. Time 95000, offset
    // 90000, timescale 1000 and a period start of 60 give 65 seconds.
    double start(std::int64_t time) const {
        return static_cast<double>(static_cast<Wide>(time) - presentationTimeOffset) / timescale + periodStart;
    }
    double length(std::int64_t units) const { return static_cast<double>(units) / timescale; }
};

struct Listed {
    std::int64_t number;
    std::int64_t time;
    std::int64_t duration;
};

// Reserves nothing itself: it refuses a count that would pass the maximum, and callers reserve
// afterwards. Exactly 100,000 is accepted.
void reserveChecked(std::vector<DASHSegment>& segments, Wide more) {
    if (static_cast<Wide>(segments.size()) + more > maximumSegmentCount) failTooMany();
}

// The segments of a timeline; the count is checked per entry before any is
// listed, so a repeat count in the billions fails at once.
std::vector<Listed> expandTimeline(const std::vector<Manifest::TimelineEntry>& timeline, std::int64_t startNumber,
                                   std::optional<std::int64_t> limit, bool clip) {
    std::vector<Listed> listed;
    // Carries over between entries, so one without its own t starts where the last ended: t 0, d
    // 4, r 2 lists 0, 4 and 8 and leaves 12.
    Wide time = 0;
    Wide number = startNumber;
    for (std::size_t i = 0; i < timeline.size(); ++i) {
        const auto& entry = timeline[i];
        if (entry.t) time = *entry.t;
        // Comes after t is taken, so the next entry still starts from there, and keeps zero out of
        // the divisions below.
        if (entry.d <= 0) continue;
        Wide repeat = entry.r;
        // A negative r repeats up to the next entry's t or, lacking that, up to the limit.
        if (entry.r < 0) {
            std::optional<Wide> bound;
            if (i + 1 < timeline.size() && timeline[i + 1].t) {
                bound = *timeline[i + 1].t;
            } else if (limit) {
                bound = *limit;
            }
            // Without a bound the entry lists nothing, not even once.
            if (!bound) continue;
            // Rounded up so the last segment reaches the bound: from 0 with d 4 and bound 10, the
            // ceiling 3 less 1 gives 2 repeats, at 4 and 8.
            repeat = ceilDivide(*bound - time, entry.d) - 1;
        }
        // r counts repeats after the first segment. A bound at or before `time` gives a negative
        // repeat, which the clamp turns into one segment.
        Wide count = std::max<Wide>(repeat, 0) + 1;
        // Keeps the segments that have ended by the limit: from 0 with d 4 and limit 10, two fit
        // and the one ending at 12 is dropped. `limit` must be set when `clip` is true, as
        // templateSegments ensures.
        if (clip) {
            const Wide fitting = std::max<Wide>(floorDivide(static_cast<Wide>(*limit) - time, entry.d), 0);
            count = std::min(count, fitting);
        }
        if (static_cast<Wide>(listed.size()) + count > maximumSegmentCount) failTooMany();
        for (Wide k = 0; k < count; ++k) {
            listed.push_back({narrow(number), narrow(time), entry.d});
            number += 1;
            time += entry.d;
        }
        // The entry's end must fit 64 bits too, even if no segment starts there.
        narrow(time);
    }
    return listed;
}

// Turns units since the period's start into a media time: 10000 units and an offset of 5000 give
// 15000. Values out of range are pinned to the 64-bit ends instead of refused, since the limit is
// a bound and isn't listed itself.
std::optional<std::int64_t> saturatedLimit(double units, std::int64_t presentationTimeOffset) {
    const double truncated = std::trunc(units);
    Wide value = truncated >= 9.0e18 ? int64Max : truncated <= -9.0e18 ? int64Min : static_cast<Wide>(truncated);
    value += presentationTimeOffset;
    return static_cast<std::int64_t>(std::clamp(value, int64Min, int64Max));
}

ResolvedSegments templateSegments(const Manifest& manifest, const Manifest::Representation& representation,
                                  const Manifest::Period& period, double now,
                                  const Manifest::SegmentTemplate& segmentTemplate) {
    ResolvedSegments result;
    const std::string& base = representation.baseURL;
    const URLResolver resolver(base);
    // One resolver serves the media addresses; text it can't resolve goes through
    // resolveSegmentURL, which has further fallbacks.
    auto segmentURL = [&](const std::string& text) {
        if (auto resolved = resolver.resolve(text)) return std::move(*resolved);
        return resolveSegmentURL(text, base);
    };
    // The initialization belongs to no single segment, so $Number$ becomes the start number and
    // $Time$ becomes 0.
    if (segmentTemplate.initialization) {
        result.initialization = Manifest::Reference{
            resolveSegmentURL(
                expandSegmentTemplate(*segmentTemplate.initialization, representation, segmentTemplate.startNumber, 0),
                base),
            std::nullopt};
    }
    if (!segmentTemplate.media) throw Manifest::Failure::unsupported("A DASH segment template names no media.");
    const std::string& media = *segmentTemplate.media;
    const Timing timing{static_cast<double>(std::max<std::int64_t>(1, segmentTemplate.timescale)),
                        segmentTemplate.presentationTimeOffset, period.start};
    // Without an availability start time the clock can't be placed on the timeline, so such a live
    // manifest is measured by its period's duration instead.
    const bool liveWindow = manifest.isLive && manifest.availabilityStartTime;

    auto append = [&](std::int64_t number, std::int64_t time, double duration) {
        result.segments.push_back({segmentURL(expandSegmentTemplate(media, representation, number, time)), std::nullopt,
                                   timing.start(time), duration, number, time});
    };

    if (segmentTemplate.timeline) {
        std::optional<double> seconds;
        if (liveWindow) {
            // Seconds of this period already past: now 1000, availability start 400 and period
            // start 100 give 500, capped at the period's duration.
            seconds = (now - *manifest.availabilityStartTime) - period.start;
            if (period.duration) seconds = std::min(*seconds, *period.duration);
        } else if (period.duration) {
            seconds = period.duration;
        }
        std::optional<std::int64_t> limit;
        if (seconds) limit = saturatedLimit(timing.timescale * *seconds, timing.presentationTimeOffset);
        // When not clipping, the limit serves just to end an open repeat, and the last segment may
        // run past it.
        const auto listed = expandTimeline(*segmentTemplate.timeline, segmentTemplate.startNumber, limit,
                                           manifest.isLive && limit.has_value());
        result.segments.reserve(listed.size());
        for (const auto& segment : listed) append(segment.number, segment.time, timing.length(segment.duration));
        return result;
    }

    // A shorter duration would make `length` zero or negative, and the counts below divide by it.
    if (!segmentTemplate.duration || *segmentTemplate.duration < 1)
        throw Manifest::Failure::unsupported("A DASH segment template has neither a duration nor a timeline.");
    const double length = timing.length(*segmentTemplate.duration);
    Wide first = 0;
    Wide count = 0;
    if (liveWindow) {
        // `latest` counts the segments that have fully passed. With 100 s elapsed, 4 s segments
        // and the default 60 s depth, it is 25 and the window 15, so indices 10 to 24 are listed.
        // The window holds at least 3, so 30 s segments get 3 instead of 2.
        const Wide latest = wholeCount(std::floor(((now - *manifest.availabilityStartTime) - period.start) / length));
        const Wide window =
            std::max<Wide>(wholeCount(std::floor(manifest.timeShiftBufferDepth.value_or(60) / length)), 3);
        first = std::max<Wide>(0, latest - window);
        count = std::max<Wide>(0, latest - first);
    } else {
        if (!period.duration) throw Manifest::Failure::unsupported("This DASH period has no duration.");
        // The small subtraction absorbs rounding error: 3.0000000004 stays 3 instead of gaining a
        // fourth segment, while 2.5 still becomes 3.
        count = wholeCount(std::ceil(*period.duration / length - 0.000001));
    }
    // endNumber is inclusive: start 1, end 20 and first 10 leave room for 10, numbered 11 to 20.
    // An end before the window gives a negative count, which the next clamp makes an empty list.
    if (segmentTemplate.endNumber) {
        count = std::min<Wide>(count,
                               static_cast<Wide>(*segmentTemplate.endNumber) - segmentTemplate.startNumber + 1 - first);
    }
    count = std::max<Wide>(count, 0);
    reserveChecked(result.segments, count);
    result.segments.reserve(static_cast<std::size_t>(count));
    for (Wide index = first; index < first + count; ++index) {
        append(narrow(segmentTemplate.startNumber + index),
               narrow(segmentTemplate.presentationTimeOffset + index * *segmentTemplate.duration), length);
    }
    return result;
}

// The lengths of the first `wanted` segments of a list.
std::vector<std::int64_t> listLengths(const Manifest::SegmentList& list, std::size_t wanted) {
    // May be shorter or longer than `wanted`; listSegments cuts to the shorter of the two lists.
    if (list.durations) return *list.durations;
    std::vector<std::int64_t> lengths;
    if (list.timeline) {
        const auto& timeline = *list.timeline;
        Wide time = 0;
        for (std::size_t i = 0; i < timeline.size() && lengths.size() < wanted; ++i) {
            const auto& entry = timeline[i];
            if (entry.t) time = *entry.t;
            if (entry.d <= 0) continue;
            Wide count = static_cast<Wide>(entry.r) + 1;
            if (entry.r < 0) {
                // No period limit is used here, so an open repeat without a following t adds no
                // lengths.
                if (i + 1 >= timeline.size() || !timeline[i + 1].t) continue;
                count = std::max<Wide>(ceilDivide(static_cast<Wide>(*timeline[i + 1].t) - time, entry.d) - 1, 0) + 1;
            }
            // Only as many lengths as there are references count.
            count = std::min<Wide>(count, static_cast<Wide>(wanted - lengths.size()));
            lengths.insert(lengths.end(), static_cast<std::size_t>(count), entry.d);
            // `time` serves to measure open repeats; gaps between entries don't reach the result.
            time += count * entry.d;
        }
        return lengths;
    }
    if (list.duration) return std::vector<std::int64_t>(wanted, *list.duration);
    throw Manifest::Failure::unsupported("A DASH segment list has no durations.");
}

ResolvedSegments listSegments(const Manifest::Period& period, const Manifest::SegmentList& list) {
    ResolvedSegments result;
    result.initialization = list.initialization;
    const auto lengths = listLengths(list, list.segments.size());
    const std::size_t count = std::min(lengths.size(), list.segments.size());
    reserveChecked(result.segments, count);
    result.segments.reserve(count);
    const Timing timing{static_cast<double>(std::max<std::int64_t>(1, list.timescale)), list.presentationTimeOffset,
                        period.start};
    // Starts at the offset that Timing::start takes off again, so the first segment begins exactly
    // at the period's start.
    Wide accumulated = list.presentationTimeOffset;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& reference = list.segments[i];
        const std::int64_t time = narrow(accumulated);
        result.segments.push_back({reference.url, reference.range, timing.start(time), timing.length(lengths[i]),
                                   narrow(static_cast<Wide>(list.startNumber) + static_cast<Wide>(i)), time});
        accumulated += lengths[i];
    }
    return result;
}

}  // namespace

ResolvedSegments resolveSegments(const DASHManifest& manifest, const DASHManifest::Representation& representation,
                                 const DASHManifest::Period& period, double now) {
    const auto& addressing = representation.addressing;
    if (const auto* segmentTemplate = std::get_if<Manifest::SegmentTemplate>(&addressing))
        return templateSegments(manifest, representation, period, now, *segmentTemplate);
    if (const auto* list = std::get_if<Manifest::SegmentList>(&addressing)) return listSegments(period, *list);
    if (std::holds_alternative<Manifest::SegmentBase>(addressing))
        throw Manifest::Failure::unsupported("Read the index first.");
    // One resource stands for the whole period; its length is 0 when neither period nor manifest
    // gives one.
    ResolvedSegments whole;
    whole.segments.push_back({representation.baseURL, std::nullopt, period.start,
                              period.duration.value_or(manifest.duration.value_or(0)), 0, 0});
    return whole;
}

std::string expandSegmentTemplate(std::string_view text, const DASHManifest::Representation& representation,
                                  std::int64_t number, std::int64_t time) {
    std::string output;
    output.reserve(text.size() + 16);
    std::size_t position = 0;
    while (position < text.size()) {
        const auto open = text.find('$', position);
        if (open == std::string_view::npos) {
            output.append(text.substr(position));
            break;
        }
        output.append(text.substr(position, open - position));
        const auto close = text.find('$', open + 1);
        // An unclosed "$" is plain text, copied with all that follows.
        if (close == std::string_view::npos) {
            output.append(text.substr(open));
            break;
        }
        const std::string_view identifier = text.substr(open + 1, close - open - 1);
        position = close + 1;
        // "$$" writes one dollar sign.
        if (identifier.empty()) {
            output += '$';
            continue;
        }
        // In "$Number%05d$" this splits off the name "Number" and the format "%05d", so 42 becomes
        // "00042". The search starts at 1 so that the name is not left empty.
        const auto percent = identifier.find('%', 1);
        const std::string_view name = identifier.substr(0, percent);
        std::string format = "%d";
        if (percent != std::string_view::npos && percent + 1 < identifier.size())
            format = "%" + std::string(identifier.substr(percent + 1));
        if (name == "RepresentationID") {
            output += representation.id;
        } else if (name == "Number") {
            output += formatTemplateNumber(number, format);
        } else if (name == "Time") {
            output += formatTemplateNumber(time, format);
        } else if (name == "Bandwidth") {
            output += formatTemplateNumber(representation.bandwidth, format);
        } else {
            // Unknown names, and identifiers of nothing but "%", stay as written.
            output.append(text.substr(open, close - open + 1));
        }
    }
    return output;
}

std::string formatTemplateNumber(std::int64_t value, std::string_view format) {
    std::string plain = std::to_string(value);
    if (format.size() < 2 || format.back() != 'd') return plain;
    // "%05d" leaves "05", and dropping the zeros gives width 5. Formats that don't end in "d" have
    // already returned the plain number.
    std::string_view widthText = format.substr(1, format.size() - 2);
    while (!widthText.empty() && widthText.front() == '0') widthText.remove_prefix(1);
    const auto width = parseDecimalInteger(widthText);
    // A width beyond any 64-bit number's length is no width at all.
    if (!width || *width < 1 || *width > 32) return plain;
    // Longer numbers are written in full, not cut to the width.
    if (static_cast<std::size_t>(*width) <= plain.size()) return plain;
    return std::string(static_cast<std::size_t>(*width) - plain.size(), '0') + plain;
}

std::string resolveSegmentURL(std::string_view text, const std::string& base) {
    if (auto resolved = resolveURLReference(text, base)) return std::move(*resolved);
    if (auto resolved = resolveURLReference(percentEncodedForFragment(text), base)) return std::move(*resolved);
    return base;
}

void to_json(nlohmann::json& json, const DASHSegment& segment) {
    // An absent range is written as null, so the key is present either way.
    json = {{"url", segment.url},       {"range", segment.range ? nlohmann::json(*segment.range) : nlohmann::json()},
            {"start", segment.start},   {"duration", segment.duration},
            {"number", segment.number}, {"time", segment.time}};
}

}  // namespace velmora
