/*
 * Turns the XML text of a DASH manifest into a DASHManifest and writes that structure out as JSON.
 * parseManifest walks down from the root through periods, adaptation sets and representations, and
 * each level hands its resolved base address to the next. At a representation, parseAddressing
 * looks back up through the set and the period for the elements that say where the segments lie,
 * and merges their attributes. One timeline cache serves a whole parse; its keys point into the
 * XML document, so the two must live together. Values that are absent or unreadable mostly become
 * defaults or empty optionals, while parseManifest throws for a document that is no MPD or has no
 * periods.
 */
#include "streams/dash_manifest.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <pugixml.hpp>
#include <unordered_map>

#include "base/ascii_case.h"
#include "base/decimal_integer.h"
#include "base/json_fields.h"
#include "base/split_text.h"
#include "streams/dash_text.h"
#include "streams/dash_url.h"
#include "streams/iso8601.h"

namespace velmora {
namespace {

using Manifest = DASHManifest;
using Kind = DASHManifest::AdaptationSet::Kind;
using Node = pugi::xml_node;

// Whether a qualified name's local part (after any namespace prefix) is `name`.
bool hasLocalName(const char* qualified, std::string_view name) {
    // Compared in line: names are short, and most differ in their first letter.
    std::size_t i = 0;
    while (i < name.size() && qualified[i] == name[i]) ++i;
    // The loop stops at the first difference, the terminator of `qualified` included, so it does
    // not read past a shorter name. Both texts must end together here: "Periods" does not match
    // "Period".
    if (i == name.size() && qualified[i] == '\0') return true;
    // For "mpd:Period" the text after the last colon is compared, so the prefix may be anything
    // and is not checked against a namespace.
    const char* colon = std::strrchr(qualified, ':');
    return colon && std::string_view(colon + 1) == name;
}

bool isElementNamed(Node node, std::string_view name) {
    // Text and comment nodes are siblings of the elements, so the type is checked before the name.
    return node.type() == pugi::node_element && hasLocalName(node.name(), name);
}

// Looks at direct children only. A null parent gives a null node, which tests false, so lookups
// can be chained without a check between them.
Node firstChild(Node parent, std::string_view name) {
    if (!parent) return {};
    for (Node child = parent.first_child(); child; child = child.next_sibling()) {
        if (isElementNamed(child, name)) return child;
    }
    return {};
}

// Visits the matching direct children in document order; segment lists, timelines and periods
// depend on that order.
template <typename Visit>
void forEachChild(Node parent, std::string_view name, Visit&& visit) {
    for (Node child = parent.first_child(); child; child = child.next_sibling()) {
        if (isElementNamed(child, name)) visit(child);
    }
}

// An attribute's text by name; a prefixed attribute matches by its local name.
std::optional<std::string_view> attribute(Node node, std::string_view name) {
    // The returned view points into the document's own memory, so it must be copied before the
    // document goes away. An attribute that is present but empty gives an empty view, not nullopt.
    if (!node) return std::nullopt;
    for (pugi::xml_attribute item = node.first_attribute(); item; item = item.next_attribute()) {
        if (hasLocalName(item.name(), name)) return std::string_view(item.value());
    }
    return std::nullopt;
}

// Copies the text, so the result may outlive the XML document.
std::optional<std::string> attributeText(Node node, std::string_view name) {
    if (const auto value = attribute(node, name)) return std::string(*value);
    return std::nullopt;
}

// Absent and unreadable both come back as nullopt, so a caller's value_or covers the two cases
// alike.
std::optional<std::int64_t> integerAttribute(Node node, std::string_view name) {
    if (const auto value = attribute(node, name)) return parseDecimalInteger(*value);
    return std::nullopt;
}

std::optional<double> durationAttribute(Node node, std::string_view name) {
    if (const auto value = attribute(node, name)) return parseISODuration(*value);
    return std::nullopt;
}

// Joins text and CDATA in document order, going down into nested elements; comments add nothing.
// White space is kept, so callers trim the result.
std::string textContent(Node node) {
    std::string text;
    for (Node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            text += child.value();
        } else if (child.type() == pugi::node_element) {
            text += textContent(child);
        }
    }
    return text;
}

// --- Addressing ---

// The first element of one kind at each level of the chain, nearest (the
// representation's) first.
struct FoundElements {
    // Levels without the element are left out, so the front is the nearest element that exists and
    // not necessarily the representation's own.
    std::vector<Node> nearestFirst;

    bool empty() const { return nearestFirst.empty(); }

    // Merges attribute by attribute: if the representation's element gives only `media` and the
    // set's gives `media` and `timescale`, the result is the representation's `media` with the
    // set's `timescale`.
    std::optional<std::string_view> merged(std::string_view name) const {
        for (Node node : nearestFirst) {
            if (auto value = attribute(node, name)) return value;
        }
        return std::nullopt;
    }
    std::optional<std::int64_t> mergedInteger(std::string_view name) const {
        // The nearest text decides even when it is not a number; the search does not go on to a
        // farther level for a readable one.
        if (const auto value = merged(name)) return parseDecimalInteger(*value);
        return std::nullopt;
    }
    // The nearest element's child `name` that `accept` takes.
    template <typename Accept>
    Node nearestChild(std::string_view name, Accept&& accept) const {
        // Only the first child of that name is tested at each level. When `accept` refuses it, the
        // search moves on to the next farther element.
        for (Node node : nearestFirst) {
            if (Node child = firstChild(node, name); child && accept(child)) return child;
        }
        return {};
    }
};

FoundElements findElements(const std::vector<Node>& chainNearestFirst, std::string_view kind) {
    FoundElements found;
    for (Node level : chainNearestFirst) {
        // Keeps the order of the chain, on which every merge relies.
        if (Node element = firstChild(level, kind)) found.nearestFirst.push_back(element);
    }
    return found;
}

// An attribute value read into `out` as parseDecimalInteger reads a text,
// without measuring it first: a timeline holds thousands of them. False, and
// `out` untouched, when it is no integer.
bool readDecimal(const char* text, std::int64_t& out) {
    // Steps over one sign: the bracket is a bool that adds 1 or 0. The sign itself is looked at
    // again at the end.
    const char* digits = text + (*text == '+' || *text == '-');
    std::uint64_t magnitude = 0;
    const char* end = digits;
    // The subtraction is unsigned, so a character below '0', the terminator included, wraps to a
    // large number and one comparison checks both ends of the digit range. A long text may wrap
    // `magnitude`, which is defined for unsigned and discarded below.
    for (unsigned digit; (digit = static_cast<unsigned char>(*end) - unsigned{'0'}) <= 9; ++end)
        magnitude = magnitude * 10 + digit;
    // Up to 18 digits cannot overflow; longer ones take the careful reader.
    if (end == digits || *end != '\0' || end - digits > 18) {
        const auto careful = parseDecimalInteger(text);
        if (careful) out = *careful;
        return careful.has_value();
    }
    // At most 18 digits reach this line, so the magnitude is below 10^18 and fits the signed type
    // with either sign.
    out = *text == '-' ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

// One S element, its attributes found in one pass (a timeline may hold
// thousands). Written field by field into the entry in place: a returned
// optional would be stored in parts and reloaded whole, which stalls.
void readTimelineEntry(Node s, Manifest::TimelineEntry& entry) {
    const char* t = nullptr;
    const char* d = nullptr;
    const char* r = nullptr;
    for (pugi::xml_attribute item = s.first_attribute(); item; item = item.next_attribute()) {
        const char* name = item.name();
        // With an empty name out of the way, name[1] is at worst the terminator and may be read.
        if (name[0] == '\0') continue;
        if (name[1] != '\0') {
            const char* colon = std::strrchr(name, ':');
            // Accepts a prefixed name only if exactly one letter follows the last colon: "x:t"
            // passes as "t", while "x:id" and "x:" are skipped.
            if (!colon || colon[1] == '\0' || colon[2] != '\0') continue;
            name = colon + 1;
        }
        const char** slot = name[0] == 't' ? &t : name[0] == 'd' ? &d : name[0] == 'r' ? &r : nullptr;
        // The first match keeps its slot, the same rule attribute() follows when a plain and a
        // prefixed name both occur.
        if (slot && !*slot) *slot = item.value();
    }
    // `t` goes through a local because entry.t must stay empty when the attribute is absent or
    // unreadable; that is how an entry without a start of its own is told from one that starts at
    // 0.
    if (std::int64_t start = 0; t && readDecimal(t, start)) entry.t = start;
    // A failed read leaves the field as the entry was created, so the defaults of TimelineEntry
    // apply.
    if (d) readDecimal(d, entry.d);
    if (r) readDecimal(r, entry.r);
}

// Timelines by element: one on an adaptation set is read once and shared by
// each of its representations.
using TimelineCache = std::unordered_map<pugi::xml_node_struct*, Manifest::Timeline>;

std::optional<Manifest::Timeline> parseTimeline(const FoundElements& found, TimelineCache& cache) {
    // Any SegmentTimeline will do, so the nearest one is taken whole; entries of different levels
    // are not mixed.
    const Node timeline = found.nearestChild("SegmentTimeline", [](Node) { return true; });
    if (!timeline) return std::nullopt;
    // One lookup both finds and reserves the place. A new key gets an empty timeline, which is
    // filled right after; later representations that reach the same XML node skip the reading. The
    // key is the node's address, hence valid only while the document is loaded.
    const auto [known, isNew] = cache.try_emplace(timeline.internal_object());
    if (isNew) {
        Manifest::Timeline::Entries entries;
        forEachChild(timeline, "S", [&](Node s) { readTimelineEntry(s, entries.emplace_back()); });
        known->second = Manifest::Timeline(std::move(entries));
    }
    return known->second;
}

// A timescale below 1 would divide by zero or flip every time; it counts as 1.
std::int64_t timescaleOf(const FoundElements& found) {
    return std::max<std::int64_t>(1, found.mergedInteger("timescale").value_or(1));
}

// Tries the kinds in a fixed order: template, list, base. A SegmentTemplate found at any of the
// levels is therefore used before a list or base is looked for. `base` is the representation's
// resolved address, against which the references of a list are resolved.
Manifest::Addressing parseAddressing(const std::vector<Node>& chainNearestFirst, const std::string& base,
                                     TimelineCache& timelines) {
    if (const auto found = findElements(chainNearestFirst, "SegmentTemplate"); !found.empty()) {
        Manifest::SegmentTemplate segmentTemplate;
        segmentTemplate.timescale = timescaleOf(found);
        segmentTemplate.duration = found.mergedInteger("duration");
        // Numbering begins at 1 when no level states a start, so an explicit 0 must stay distinct
        // from an absent attribute.
        segmentTemplate.startNumber = found.mergedInteger("startNumber").value_or(1);
        segmentTemplate.endNumber = found.mergedInteger("endNumber");
        segmentTemplate.presentationTimeOffset = found.mergedInteger("presentationTimeOffset").value_or(0);
        if (const auto media = found.merged("media")) segmentTemplate.media = std::string(*media);
        // The attribute, from any level, comes before an Initialization child. Only a child with a
        // sourceURL counts, since a template needs a text here; the nearest that has one is used.
        if (const auto initialization = found.merged("initialization")) {
            segmentTemplate.initialization = std::string(*initialization);
        } else if (Node child = found.nearestChild(
                       "Initialization", [](Node node) { return attribute(node, "sourceURL").has_value(); })) {
            segmentTemplate.initialization = attributeText(child, "sourceURL");
        }
        // Left empty when there is no SegmentTimeline, which keeps "no timeline" apart from a
        // timeline without entries.
        segmentTemplate.timeline = parseTimeline(found, timelines);
        return segmentTemplate;
    }
    // Reached only when no level has a SegmentTemplate.
    if (const auto found = findElements(chainNearestFirst, "SegmentList"); !found.empty()) {
        Manifest::SegmentList list;
        list.timescale = timescaleOf(found);
        list.duration = found.mergedInteger("duration");
        list.startNumber = found.mergedInteger("startNumber").value_or(1);
        list.presentationTimeOffset = found.mergedInteger("presentationTimeOffset").value_or(0);
        if (Node child = found.nearestChild("Initialization", [](Node) { return true; })) {
            // Without a sourceURL the empty text resolves to `base`, so the initialization is a
            // range of the representation's own resource. An absent or malformed range leaves the
            // reference without one.
            list.initialization = Manifest::Reference{resolveBaseURL(attribute(child, "sourceURL").value_or(""), base),
                                                      parseByteRange(attribute(child, "range").value_or(""))};
        }
        // The segments come from the nearest SegmentList alone, although its attributes are merged
        // across levels. Their order in the document is the order of the vector.
        forEachChild(found.nearestFirst.front(), "SegmentURL", [&](Node segment) {
            Manifest::Reference reference{resolveBaseURL(attribute(segment, "media").value_or(""), base),
                                          parseByteRange(attribute(segment, "mediaRange").value_or(""))};
            // A media range that begins with the segment index leaves the index out.
            if (const auto index = parseByteRange(attribute(segment, "indexRange").value_or(""));
                reference.range && index && index->first == reference.range->first &&
                index->last < reference.range->last) {
                // With mediaRange 0-999 and indexRange 0-99 the segment becomes 100-999. The index
                // must end before the media does, so the shortened range keeps at least one byte
                // and the addition cannot overflow.
                reference.range->first = index->last + 1;
            }
            list.segments.push_back(std::move(reference));
        });
        // Goes through the same cache as templates, since entries depend only on the
        // SegmentTimeline element itself.
        list.timeline = parseTimeline(found, timelines);
        return list;
    }
    if (const auto found = findElements(chainNearestFirst, "SegmentBase"); !found.empty()) {
        Manifest::SegmentBase segmentBase;
        segmentBase.timescale = timescaleOf(found);
        segmentBase.presentationTimeOffset = found.mergedInteger("presentationTimeOffset").value_or(0);
        // The nearest indexRange is used even if it cannot be parsed; the field is then empty, as
        // if none had been given.
        if (const auto indexRange = found.merged("indexRange")) segmentBase.indexRange = parseByteRange(*indexRange);
        if (Node child = found.nearestChild("Initialization", [](Node) { return true; })) {
            // Only the byte range is kept, unlike in a list, where the initialization has an
            // address too.
            segmentBase.initialization = parseByteRange(attribute(child, "range").value_or(""));
        }
        return segmentBase;
    }
    // With none of the three elements at any level, the representation is addressed as one whole
    // resource.
    return Manifest::Whole{};
}

// --- Adaptation sets and representations ---

std::string baseOf(Node element, const std::string& parentBase) {
    // Only the first BaseURL of an element is used; alternatives after it are ignored. Without one
    // the parent's address passes down unchanged.
    Node baseURL = firstChild(element, "BaseURL");
    if (!baseURL) return parentBase;
    return resolveBaseURL(textContent(baseURL), parentBase);
}

std::optional<std::string_view> inherited(Node representation, Node set, std::string_view name) {
    // An attribute that is present but empty on the representation still hides the set's value.
    if (auto own = attribute(representation, name)) return own;
    return attribute(set, name);
}

std::optional<std::int64_t> channelsOf(Node element) {
    Node configuration = firstChild(element, "AudioChannelConfiguration");
    if (!configuration) return std::nullopt;
    // Missing attributes are passed as empty texts, which name no known scheme, so the value is
    // then read as a plain count.
    return audioChannelCount(attribute(configuration, "schemeIdUri").value_or(""),
                             attribute(configuration, "value").value_or(""));
}

// `position` counts representations within their set and stands in for a missing id, so such ids
// are unique neither across sets nor against written ones.
Manifest::Representation parseRepresentation(Node element, std::size_t position, Node set, Node period,
                                             const std::string& setBase, TimelineCache& timelines) {
    Manifest::Representation representation;
    representation.id = attributeText(element, "id").value_or(std::to_string(position));
    representation.bandwidth = integerAttribute(element, "bandwidth").value_or(0);
    representation.codecs = std::string(inherited(element, set, "codecs").value_or(""));
    representation.mimeType = std::string(inherited(element, set, "mimeType").value_or(""));
    if (const auto width = inherited(element, set, "width")) representation.width = parseDecimalInteger(*width);
    if (const auto height = inherited(element, set, "height")) representation.height = parseDecimalInteger(*height);
    if (const auto rate = inherited(element, set, "frameRate")) representation.frameRate = parseFrameRate(*rate);
    if (const auto rate = inherited(element, set, "audioSamplingRate"))
        representation.sampleRate = parseDecimalInteger(*rate);
    // The representation's own configuration decides as soon as it exists; if its count cannot be
    // read, the set's is not tried.
    representation.channels = firstChild(element, "AudioChannelConfiguration") ? channelsOf(element) : channelsOf(set);
    // Must be set before the addressing is parsed, because the addresses in a SegmentList are
    // resolved against it.
    representation.baseURL = baseOf(element, setBase);
    // The order representation, set, period is what makes nearer attributes win in every merge.
    representation.addressing = parseAddressing({element, set, period}, representation.baseURL, timelines);
    return representation;
}

// Judges a set by its declared content type, its MIME type and the codecs of its first
// representation. A set without a mimeType borrows the first representation's.
Kind kindOf(Node set, const Manifest::Representation& first) {
    const std::string_view contentType = attribute(set, "contentType").value_or("");
    const std::string mimeType = asciiLowercased(attribute(set, "mimeType").value_or(first.mimeType));
    const std::string codecs = asciiLowercased(first.codecs);
    // The checks run in order and the first hit decides. MIME type and codecs are lowercased
    // beforehand, contentType is compared as written.
    if (contentType == "video" || mimeType.starts_with("video/")) return Kind::video;
    if (contentType == "audio" || mimeType.starts_with("audio/")) return Kind::audio;
    // Subtitles packed in MP4 may have the MIME type "application/mp4", which says nothing about
    // text, so the codec prefix has to identify them.
    if (contentType == "text" || mimeType.starts_with("text/") || mimeType.find("ttml") != std::string::npos ||
        codecs.starts_with("stpp") || codecs.starts_with("wvtt"))
        return Kind::text;
    return Kind::other;
}

bool announcesAtmos(Node set) {
    bool atmos = false;
    for (std::string_view name : {"SupplementalProperty", "EssentialProperty"}) {
        forEachChild(set, name, [&](Node property) {
            // Scheme and value must sit on the same property. A missing value compares unequal to
            // "JOC", so it needs no separate check.
            if (attribute(property, "schemeIdUri").value_or("").find("EC3_ExtensionType") != std::string_view::npos &&
                attribute(property, "value") == "JOC")
                atmos = true;
        });
    }
    return atmos;
}

std::optional<Manifest::AdaptationSet> parseAdaptationSet(Node element, Node period, const std::string& periodBase,
                                                          TimelineCache& timelines) {
    const std::string setBase = baseOf(element, periodBase);
    // A set without representations is dropped here. Everything below relies on there being at
    // least one, above all the front() that kindOf is given.
    if (!firstChild(element, "Representation")) return std::nullopt;

    Manifest::AdaptationSet set;
    set.isProtected = static_cast<bool>(firstChild(element, "ContentProtection"));
    std::size_t position = 0;
    forEachChild(element, "Representation", [&](Node representation) {
        // One protected representation marks the whole set, even if the set element itself carries
        // no ContentProtection.
        if (firstChild(representation, "ContentProtection")) set.isProtected = true;
        set.representations.push_back(
            parseRepresentation(representation, position++, element, period, setBase, timelines));
    });
    // Has to follow the loop, since it reads the first parsed representation with its inherited
    // MIME type and codecs.
    set.kind = kindOf(element, set.representations.front());
    set.isAtmos = announcesAtmos(element);
    set.id = attributeText(element, "id");
    set.language = attributeText(element, "lang");
    // Some packagers say the language on a content component or on the representation only.
    if (!set.language) {
        if (Node component = firstChild(element, "ContentComponent")) set.language = attributeText(component, "lang");
    }
    if (!set.language) {
        // Only the first representation is asked; languages on later ones are not considered.
        if (Node representation = firstChild(element, "Representation"))
            set.language = attributeText(representation, "lang");
    }
    // The trimmed view refers to a temporary string, so it is copied within the same expression.
    if (Node label = firstChild(element, "Label")) set.label = std::string(trimWhiteSpace(textContent(label)));
    forEachChild(element, "Role", [&](Node role) {
        if (auto value = attributeText(role, "value")) set.roles.push_back(std::move(*value));
    });
    return set;
}

}  // namespace

// Cuts at the first dot and lowercases: "MP4A.40.2" gives "mp4a". With empty codecs there is no
// piece to take.
std::string DASHManifest::Representation::codecFamily() const {
    return asciiLowercased(firstNonEmptyPiece(codecs, '.'));
}

std::string_view rawValue(Kind kind) {
    switch (kind) {
        case Kind::video:
            return "video";
        case Kind::audio:
            return "audio";
        case Kind::text:
            return "text";
        case Kind::other:
            return "other";
    }
    // Serves a value outside the enumerators, which the switch lets through.
    return "other";
}

// Goes through rawValue, so the two directions cannot drift apart; a new kind must also join this
// list to be read back. The match is case-sensitive.
std::optional<Kind> adaptationSetKindFromRawValue(std::string_view raw) {
    for (Kind kind : {Kind::video, Kind::audio, Kind::text, Kind::other}) {
        if (rawValue(kind) == raw) return kind;
    }
    return std::nullopt;
}

// Empty text and text that cannot be resolved both fall back to `base`, so a bad BaseURL does not
// break the chain of addresses below it.
std::string resolveBaseURL(std::string_view text, const std::string& base) {
    const std::string_view trimmed = trimWhiteSpace(text);
    if (trimmed.empty()) return base;
    return resolveURLReference(trimmed, base).value_or(base);
}

// "25" gives 25 and "30000/1001" gives about 29.97. A denominator of 0 gives nullopt instead of an
// infinite rate.
std::optional<double> parseFrameRate(std::string_view text) {
    std::vector<double> numbers;
    for (const auto& piece : splitDroppingEmpty(text, '/')) {
        if (const auto number = wholeDouble(piece)) numbers.push_back(*number);
    }
    if (numbers.size() == 1) return numbers[0];
    if (numbers.size() == 2 && numbers[1] > 0) return numbers[0] / numbers[1];
    return std::nullopt;
}

// Both ends are inclusive, so "7-7" is one byte. The dash is the separator, hence neither number
// can carry a minus sign. An open "100-" yields one number and a backward "9-5" fails the order
// check; both give nullopt.
std::optional<DASHByteRange> parseByteRange(std::string_view text) {
    std::vector<std::int64_t> numbers;
    for (const auto& piece : splitDroppingEmpty(text, '-')) {
        if (const auto number = parseDecimalInteger(trimSpacesAndTabs(piece))) numbers.push_back(*number);
    }
    if (numbers.size() != 2 || numbers[1] < numbers[0]) return std::nullopt;
    return DASHByteRange{numbers[0], numbers[1]};
}

// Picks the reading of `value` by a piece of the scheme's name: a hexadecimal speaker mask for
// Dolby, a configuration number for the MPEG schemes, otherwise the count itself.
std::optional<std::int64_t> audioChannelCount(std::string_view scheme, std::string_view value) {
    if (scheme.find("dolby.com") != std::string_view::npos) {
        std::uint32_t mask = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), mask, 16);
        // The whole text must be hexadecimal digits that fit 32 bits; from_chars stops at the
        // first other character, so the end is compared too.
        if (value.empty() || error != std::errc() || end != value.data() + value.size()) return std::nullopt;
        std::int64_t channels = 0;
        for (int i = 0; i < 16; ++i) {
            // Counts from the most significant of 16 bits, so i = 0 tests 0x8000. "F801" sets
            // positions 0 to 4 and 15 and gives 6 channels; "FA01" adds position 6, a pair, and
            // gives 8.
            if (!(mask & (1u << (15 - i)))) continue;
            const bool pair = i == 5 || i == 6 || i == 9 || i == 10 || i == 11 || i == 13;
            channels += pair ? 2 : 1;
        }
        return channels;
    }
    const auto number = parseDecimalInteger(value);
    if (scheme.find("cicp") != std::string_view::npos || scheme.find("mpegB") != std::string_view::npos) {
        // Indexed by the configuration number itself: 6 gives 6 channels, 7 gives 8. The entries
        // at 0 and 8 only hold their places.
        static constexpr std::int64_t channelsByConfiguration[] = {0, 1, 2,  3, 4,  5,  6,  8,  0,  3, 4,
                                                                   7, 8, 24, 8, 12, 10, 12, 14, 12, 14};
        // Keeps the index inside the table's 21 entries and refuses the two place holders, so an
        // undefined configuration reads as unknown and not as 0 channels.
        if (!number || *number < 1 || *number > 20 || *number == 8) return std::nullopt;
        return channelsByConfiguration[*number];
    }
    return number;
}

DASHManifest parseManifest(std::string_view data, std::string_view url) {
    pugi::xml_document document;
    // load_buffer works on its own copy of the bytes, so `data` need not be modifiable or end with
    // a terminator.
    if (!document.load_buffer(data.data(), data.size())) throw Manifest::Failure::notDASH();
    Node root = document.document_element();
    // Well-formed XML with another root element, such as an HTML error page, gets the same failure
    // as unreadable text.
    if (!root || !hasLocalName(root.name(), "MPD")) throw Manifest::Failure::notDASH();

    Manifest manifest;
    manifest.url = std::string(url);
    manifest.isLive = attribute(root, "type") == "dynamic";
    manifest.duration = durationAttribute(root, "mediaPresentationDuration");
    // A relative BaseURL at the top is resolved against the manifest's own address, which is thus
    // the root of every address below.
    const std::string mpdBase = baseOf(root, manifest.url);

    // The start of a period without one follows a previous period's own duration attribute.
    std::optional<double> previousEnd;
    TimelineCache timelines;
    bool anyPeriod = false;
    forEachChild(root, "Period", [&](Node element) {
        Manifest::Period period;
        const std::string periodBase = baseOf(element, mpdBase);
        // An own start wins. Otherwise, after a period with start 0 and duration 30, the next one
        // starts at 30; the first period falls back to 0.
        period.start = durationAttribute(element, "start").value_or(previousEnd.value_or(0));
        forEachChild(element, "AdaptationSet", [&](Node set) {
            if (auto parsed = parseAdaptationSet(set, element, periodBase, timelines))
                period.sets.push_back(std::move(*parsed));
        });
        // The period is not yet in the vector, so its size is this period's index from 0.
        period.id = attributeText(element, "id").value_or(std::to_string(manifest.periods.size()));
        period.duration = durationAttribute(element, "duration");
        // Only a written duration counts here; the ones derived from neighbours are filled in
        // after the loop.
        previousEnd = period.duration ? std::optional(period.start + *period.duration) : std::nullopt;
        manifest.periods.push_back(std::move(period));
        anyPeriod = true;
    });
    if (!anyPeriod) throw Manifest::Failure::unsupported("The DASH manifest has no periods.");

    // Needs a second pass, because a length may depend on the start of the following period. With
    // starts 0 and 60, no durations and a total of 100, the periods last 60 and 40.
    for (std::size_t i = 0; i < manifest.periods.size(); ++i) {
        auto& period = manifest.periods[i];
        if (period.duration) continue;
        if (i + 1 < manifest.periods.size()) {
            // Not clamped: periods out of order give a negative length.
            period.duration = manifest.periods[i + 1].start - period.start;
        } else if (manifest.duration) {
            // Clamped at 0 for a last period that starts after the stated end. Without a total, as
            // live manifests often have it, the duration stays empty.
            period.duration = std::max(0.0, *manifest.duration - period.start);
        }
    }
    manifest.minimumUpdatePeriod = durationAttribute(root, "minimumUpdatePeriod");
    manifest.timeShiftBufferDepth = durationAttribute(root, "timeShiftBufferDepth");
    if (const auto start = attribute(root, "availabilityStartTime"))
        manifest.availabilityStartTime = parseDateTime(*start);
    // Everything taken from the XML has been copied into strings or numbers by now, so the
    // manifest does not depend on the document that is destroyed here.
    return manifest;
}

// --- JSON ---

using json_fields::writeOptional;

// Written as the compact pair [first, last], both inclusive; from_json reads the same form.
void to_json(nlohmann::json& json, const DASHByteRange& range) {
    json = nlohmann::json::array({range.first, range.last});
}

// Another shape throws the library's own type error, as a non-numeric element does, so callers can
// catch one kind of exception for both.
void from_json(const nlohmann::json& json, DASHByteRange& range) {
    if (!json.is_array() || json.size() != 2)
        throw nlohmann::json::type_error::create(302, "a range is [first, last]", &json);
    range = {json[0].get<std::int64_t>(), json[1].get<std::int64_t>()};
}

void to_json(nlohmann::json& json, const Manifest::Reference& reference) {
    json = {{"url", reference.url}};
    writeOptional(json, "range", reference.range);
}

// Entries are written as they were read: repeats stay in `r` and are not expanded into single
// segments.
void to_json(nlohmann::json& json, const Manifest::TimelineEntry& entry) {
    json = {{"d", entry.d}, {"r", entry.r}};
    writeOptional(json, "t", entry.t);
}

void to_json(nlohmann::json& json, const Manifest::Timeline& timeline) { json = timeline.entries(); }

// Writes the chosen alternative as an object with one key, "template", "list" or "base", so a
// reader can tell from the key which fields to expect.
void to_json(nlohmann::json& json, const Manifest::Addressing& addressing) {
    if (const auto* segmentTemplate = std::get_if<Manifest::SegmentTemplate>(&addressing)) {
        nlohmann::json body = {{"timescale", segmentTemplate->timescale},
                               {"startNumber", segmentTemplate->startNumber},
                               {"presentationTimeOffset", segmentTemplate->presentationTimeOffset}};
        writeOptional(body, "duration", segmentTemplate->duration);
        writeOptional(body, "endNumber", segmentTemplate->endNumber);
        writeOptional(body, "initialization", segmentTemplate->initialization);
        writeOptional(body, "media", segmentTemplate->media);
        writeOptional(body, "timeline", segmentTemplate->timeline);
        json = {{"template", body}};
    } else if (const auto* list = std::get_if<Manifest::SegmentList>(&addressing)) {
        nlohmann::json body = {{"timescale", list->timescale},
                               {"startNumber", list->startNumber},
                               {"presentationTimeOffset", list->presentationTimeOffset},
                               {"segments", list->segments}};
        writeOptional(body, "duration", list->duration);
        writeOptional(body, "initialization", list->initialization);
        writeOptional(body, "timeline", list->timeline);
        writeOptional(body, "durations", list->durations);
        json = {{"list", body}};
    } else if (const auto* base = std::get_if<Manifest::SegmentBase>(&addressing)) {
        nlohmann::json body = {{"timescale", base->timescale},
                               {"presentationTimeOffset", base->presentationTimeOffset}};
        writeOptional(body, "initialization", base->initialization);
        writeOptional(body, "indexRange", base->indexRange);
        json = {{"base", body}};
    } else {
        // Has no fields to carry, so it is a plain string; readers must accept either a string or
        // an object.
        json = "whole";
    }
}

void to_json(nlohmann::json& json, const Manifest::Representation& representation) {
    json = {{"id", representation.id},           {"bandwidth", representation.bandwidth},
            {"codecs", representation.codecs},   {"mimeType", representation.mimeType},
            {"baseURL", representation.baseURL}, {"addressing", representation.addressing}};
    writeOptional(json, "width", representation.width);
    writeOptional(json, "height", representation.height);
    writeOptional(json, "frameRate", representation.frameRate);
    writeOptional(json, "sampleRate", representation.sampleRate);
    writeOptional(json, "channels", representation.channels);
}

void to_json(nlohmann::json& json, const Manifest::AdaptationSet& set) {
    // The kind is written as its name, not its number, so reordering the enumerators leaves stored
    // JSON readable.
    json = {{"kind", rawValue(set.kind)},
            {"roles", set.roles},
            {"isProtected", set.isProtected},
            {"isAtmos", set.isAtmos},
            {"representations", set.representations}};
    writeOptional(json, "id", set.id);
    writeOptional(json, "language", set.language);
    writeOptional(json, "label", set.label);
}

void to_json(nlohmann::json& json, const Manifest::Period& period) {
    // The nested sets convert themselves through the overloads above, down to the byte ranges.
    json = {{"id", period.id}, {"start", period.start}, {"sets", period.sets}};
    writeOptional(json, "duration", period.duration);
}

void to_json(nlohmann::json& json, const DASHManifest& manifest) {
    // The address is the manifest's own; resolved base addresses appear on each representation, so
    // a reader need not repeat the resolution.
    json = {{"url", manifest.url}, {"isLive", manifest.isLive}, {"periods", manifest.periods}};
    writeOptional(json, "duration", manifest.duration);
    writeOptional(json, "minimumUpdatePeriod", manifest.minimumUpdatePeriod);
    writeOptional(json, "availabilityStartTime", manifest.availabilityStartTime);
    writeOptional(json, "timeShiftBufferDepth", manifest.timeShiftBufferDepth);
}

}  // namespace velmora
