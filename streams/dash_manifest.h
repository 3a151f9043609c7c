#pragma once

// The model of an MPEG-DASH manifest (MPD) and its lenient parser.
//
//   DASHManifest manifest = parseManifest(bytes, "https://cdn.example/live/manifest.mpd");
//
// Every address in the model is absolute, resolved through the chain of
// BaseURL elements. An attribute that is absent or does not parse takes its
// default. `parseManifest` throws `DASHManifest::Failure`:
//   - notDASH: "This address isn't an MPEG-DASH manifest." (not XML, or a root other than MPD);
//   - unsupported: "The DASH manifest has no periods.".
// The same error type carries the relay's other sentences (segment lists, plans).

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/user_error.h"

namespace velmora {

// An inclusive byte range: `first` and `last` are both read.
struct DASHByteRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
    bool operator==(const DASHByteRange&) const = default;
};

struct DASHManifest {
    class Failure : public UserError {
    public:
        enum class Kind { unsupported, notDASH };

        static Failure notDASH() { return Failure(Kind::notDASH, "This address isn't an MPEG-DASH manifest."); }
        static Failure unsupported(std::string sentence) { return Failure(Kind::unsupported, std::move(sentence)); }

        Kind kind() const { return kind_; }

    private:
        Failure(Kind kind, std::string sentence) : UserError(sentence), kind_(kind) {}
        Kind kind_;
    };

    // One S element of a SegmentTimeline.
    struct TimelineEntry {
        std::optional<std::int64_t> t;  // start in timescale units
        std::int64_t d = 0;             // length in timescale units
        std::int64_t r = 0;             // repeat count; negative repeats up to the next start or the end
        bool operator==(const TimelineEntry&) const = default;
    };

    // The entries of one SegmentTimeline element. Every representation that
    // inherits the element shares one read of it, so a copy costs no entries;
    // the entries never change once read, and two timelines compare by them.
    class Timeline {
    public:
        using Entries = std::vector<TimelineEntry>;

        Timeline() = default;
        Timeline(Entries entries) : entries_(std::make_shared<const Entries>(std::move(entries))) {}
        Timeline(std::initializer_list<TimelineEntry> entries) : Timeline(Entries(entries)) {}

        const Entries& entries() const { return entries_ ? *entries_ : noEntries(); }
        operator const Entries&() const { return entries(); }
        std::size_t size() const { return entries().size(); }
        bool empty() const { return entries().empty(); }
        const TimelineEntry& operator[](std::size_t i) const { return entries()[i]; }
        const TimelineEntry& front() const { return entries().front(); }
        Entries::const_iterator begin() const { return entries().begin(); }
        Entries::const_iterator end() const { return entries().end(); }

        friend bool operator==(const Timeline& a, const Timeline& b) {
            return a.entries_ == b.entries_ || a.entries() == b.entries();
        }
        friend bool operator==(const Timeline& a, const Entries& b) { return a.entries() == b; }

    private:
        static const Entries& noEntries() {
            static const Entries none;
            return none;
        }
        std::shared_ptr<const Entries> entries_;  // null only when made without entries
    };

    struct Reference {
        std::string url;
        std::optional<DASHByteRange> range;
        bool operator==(const Reference&) const = default;
    };

    struct SegmentTemplate {
        std::int64_t timescale = 1;
        std::optional<std::int64_t> duration;
        std::int64_t startNumber = 1;
        std::optional<std::int64_t> endNumber;
        std::int64_t presentationTimeOffset = 0;
        std::optional<std::string> initialization;
        std::optional<std::string> media;
        std::optional<Timeline> timeline;
        bool operator==(const SegmentTemplate&) const = default;
    };

    struct SegmentList {
        std::int64_t timescale = 1;
        std::optional<std::int64_t> duration;
        std::int64_t startNumber = 1;
        std::int64_t presentationTimeOffset = 0;
        std::optional<Reference> initialization;
        std::vector<Reference> segments;
        std::optional<Timeline> timeline;
        // One length per segment; filled from a segment index, never by the parser.
        std::optional<std::vector<std::int64_t>> durations;
        bool operator==(const SegmentList&) const = default;
    };

    struct SegmentBase {
        std::int64_t timescale = 1;
        std::int64_t presentationTimeOffset = 0;
        std::optional<DASHByteRange> initialization;
        std::optional<DASHByteRange> indexRange;
        bool operator==(const SegmentBase&) const = default;
    };

    // No segment information: the representation's base address is one file.
    struct Whole {
        bool operator==(const Whole&) const = default;
    };

    using Addressing = std::variant<SegmentTemplate, SegmentList, SegmentBase, Whole>;

    struct Representation {
        std::string id;
        std::int64_t bandwidth = 0;
        std::string codecs;
        std::string mimeType;
        std::optional<std::int64_t> width;
        std::optional<std::int64_t> height;
        std::optional<double> frameRate;
        std::optional<std::int64_t> sampleRate;
        std::optional<std::int64_t> channels;
        std::string baseURL;
        Addressing addressing = Whole{};

        // The first non-empty piece of `codecs` before a full stop, lower-cased
        // ("avc1.64001f,mp4a.40.2" → "avc1"); empty when there is none.
        std::string codecFamily() const;

        bool operator==(const Representation&) const = default;
    };

    struct AdaptationSet {
        enum class Kind { video, audio, text, other };

        std::optional<std::string> id;
        Kind kind = Kind::other;
        std::optional<std::string> language;
        std::optional<std::string> label;
        std::vector<std::string> roles;
        bool isProtected = false;
        bool isAtmos = false;
        std::vector<Representation> representations;  // never empty
        bool operator==(const AdaptationSet&) const = default;
    };

    struct Period {
        std::string id;
        double start = 0;
        std::optional<double> duration;
        std::vector<AdaptationSet> sets;
        bool operator==(const Period&) const = default;
    };

    std::string url;
    bool isLive = false;
    std::optional<double> duration;
    std::optional<double> minimumUpdatePeriod;
    std::optional<double> availabilityStartTime;  // seconds since 1970
    std::optional<double> timeShiftBufferDepth;
    std::vector<Period> periods;  // never empty

    bool operator==(const DASHManifest&) const = default;
};

// "video", "audio", "text", "other".
std::string_view rawValue(DASHManifest::AdaptationSet::Kind kind);
std::optional<DASHManifest::AdaptationSet::Kind> adaptationSetKindFromRawValue(std::string_view raw);

// Reads the manifest `data` fetched from `url`; see the top of this file.
DASHManifest parseManifest(std::string_view data, std::string_view url);

// `text` (trimmed of white space and line breaks) resolved against `base`;
// `base` when nothing is left or the text is no URL reference.
std::string resolveBaseURL(std::string_view text, const std::string& base);

// "30000/1001" → 29.97; "25" → 25; nothing for "24/0" or no number.
std::optional<double> parseFrameRate(std::string_view text);

// "0-99" → {0, 99}; nothing unless exactly two integers, the second not below the first.
std::optional<DASHByteRange> parseByteRange(std::string_view text);

// The channel count of an AudioChannelConfiguration: a Dolby channel mask, an
// MPEG channel configuration (schemes containing "cicp" or "mpegB") or a plain count.
std::optional<std::int64_t> audioChannelCount(std::string_view schemeIdUri, std::string_view value);

// JSON forms: keys are the field names, absent optionals are left out, byte
// ranges are [first, last], the addressing is {"template": …}, {"list": …},
// {"base": …} or "whole".
void to_json(nlohmann::json& json, const DASHByteRange& range);
void from_json(const nlohmann::json& json, DASHByteRange& range);
void to_json(nlohmann::json& json, const DASHManifest::Reference& reference);
void to_json(nlohmann::json& json, const DASHManifest::TimelineEntry& entry);
void to_json(nlohmann::json& json, const DASHManifest::Timeline& timeline);
void to_json(nlohmann::json& json, const DASHManifest::Addressing& addressing);
void to_json(nlohmann::json& json, const DASHManifest::Representation& representation);
void to_json(nlohmann::json& json, const DASHManifest::AdaptationSet& set);
void to_json(nlohmann::json& json, const DASHManifest::Period& period);
void to_json(nlohmann::json& json, const DASHManifest& manifest);

}  // namespace velmora
