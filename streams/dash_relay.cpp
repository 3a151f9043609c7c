/*
 * Presents a DASH stream as HLS. Opening fetches the manifest, turns segment indexes into plain
 * lists and decides a plan; the session then answers playlist, segment and init requests from that
 * state. Playlists and segment lookups build on the same element list, so a number written in a
 * playlist leads back to the same bytes. On-demand entries are fixed at construction and read
 * without visiting the actor. Live streams refresh on playlist requests, which also assign the
 * segment numbers, so a live playlist must be built before its segments can be found.
 */
#include "base/stable_id.h"
#include "streams/dash_relay.h"

#include <boost/url/parse.hpp>
#include <boost/url/pct_string_view.hpp>

#include <algorithm>
#include <chrono>
#include <limits>

#include "media/link_title.h"
#include "media/mp4_fragment.h"
#include "media/mp4_sample_entry.h"
#include "streams/dash_probe.h"
#include "streams/dash_renditions.h"
#include "streams/dash_segments.h"
#include "streams/dash_url.h"

namespace velmora {
namespace {

using Manifest = DASHManifest;
using SetKind = Manifest::AdaptationSet::Kind;

// The view borrows the string's storage, so the string must stay alive and unchanged while the
// view is used.
ByteView bytesOf(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

bool kindMatches(DASHTrack::Kind track, SetKind set) {
    switch (track) {
        case DASHTrack::Kind::video:
            return set == SetKind::video;
        case DASHTrack::Kind::audio:
            return set == SetKind::audio;
        case DASHTrack::Kind::subtitles:
            return set == SetKind::text;
    }
    return false;
}

// |a - b| without overflow.
unsigned __int128 distance(std::int64_t a, std::int64_t b) {
    // The widest gap, from the smallest to the largest 64-bit value, is 2^64 - 1, which no signed
    // 64-bit type holds; 128 bits hold it with its sign.
    const __int128 difference = static_cast<__int128>(a) - static_cast<__int128>(b);
    return static_cast<unsigned __int128>(difference < 0 ? -difference : difference);
}

// parse_uri demands a scheme, so a relative reference counts as invalid.
bool isValidURL(std::string_view text) { return boost::urls::parse_uri(text).has_value(); }

// Refusal is also the fallback, so a kind outside the enum is refused instead of played.
DASHSession::Plan interfacePlan(const DASHPlan& plan) {
    switch (plan.kind) {
        case DASHPlan::Kind::passthrough:
            return {DASHSession::Plan::Kind::passthrough, plan.text};
        case DASHPlan::Kind::transcode:
            return {DASHSession::Plan::Kind::transcode, plan.text};
        case DASHPlan::Kind::refuse:
            break;
    }
    return {DASHSession::Plan::Kind::refuse, plan.text};
}

// Seconds between manifest fetches: 2 when the manifest gives no period, otherwise its value held
// within 1 to 10, so 0.5 becomes 1 and 30 becomes 10.
double refreshInterval(const Manifest& manifest) {
    if (!manifest.minimumUpdatePeriod) return 2;
    return std::clamp(*manifest.minimumUpdatePeriod, 1.0, 10.0);
}

// Rewrites a parsed segment index as an explicit segment list, so resolveSegments needs no index
// bytes later. The caller must have checked that base.indexRange is present.
DASHManifest::SegmentList listFromIndex(const Manifest::Representation& representation,
                                        const Manifest::SegmentBase& base, const SegmentIndex& index) {
    Manifest::SegmentList list;
    list.timescale = index.timescale;
    list.startNumber = 0;
    constexpr auto int64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Index times are unsigned; capping at the signed maximum keeps a huge value from turning
    // negative in the cast.
    list.presentationTimeOffset = static_cast<std::int64_t>(std::min(index.earliestPresentationTime, int64Max));
    if (base.initialization) {
        // A declared initialization range wins. Otherwise the bytes before the index serve: an
        // index starting at byte 800 gives 0 to 799. An index at byte 0 leaves no room, so the
        // list then has no initialization.
        list.initialization = Manifest::Reference{representation.baseURL, base.initialization};
    } else if (base.indexRange->first > 0) {
        list.initialization = Manifest::Reference{representation.baseURL, DASHByteRange{0, base.indexRange->first - 1}};
    }
    std::vector<std::int64_t> durations;
    for (const auto& reference : index.references) {
        // Every segment shares the representation's URL and differs only in its byte range;
        // durations grows in step, so equal positions belong together.
        list.segments.push_back(
            {representation.baseURL, DASHByteRange{reference.byteRange.first, reference.byteRange.last}});
        durations.push_back(reference.duration);
    }
    list.durations = std::move(durations);
    return list;
}

// The relay's own operation for the plan: the init bytes of a representation, or nothing.
asio::awaitable<std::optional<std::string>> fetchInitForPlan(Manifest::Representation representation,
                                                             Manifest::Period period, Manifest manifest,
                                                             DASHFetcher fetcher, double now) {
    std::optional<Manifest::Reference> initialization;
    // Failures end as an empty result here, so the planner receives "no init bytes" rather than an
    // exception.
    try {
        initialization = resolveSegments(manifest, representation, period, now).initialization;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    if (!initialization) co_return std::nullopt;
    try {
        std::string bytes = co_await fetchRange(initialization->url, initialization->range, fetcher);
        co_return bytes;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

std::string streamTitleOf(const std::string& url) {
    const auto parsed = boost::urls::parse_uri_reference(url);
    return parsed ? streamTitle(*parsed) : std::string("Stream");
}

}  // namespace

// Wall-clock time, not a steady clock, because live DASH segment availability is tied to calendar
// time.
double systemSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Gives each element a media sequence number the first time its key appears and keeps it on later
// calls. Starting with next at 0, a listing of A, B, C gets 0, 1, 2; a later listing of B, C, D
// gets 1, 2, 3. State must persist between calls for the same track, or players would see numbers
// jump.
std::vector<DASHLiveState::Numbers> numberLiveElements(DASHLiveState& state,
                                                       const std::vector<DASHMediaElement>& elements) {
    std::vector<DASHLiveState::Numbers> numbers;
    numbers.reserve(elements.size());
    std::map<std::string, DASHLiveState::Numbers> current;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const auto& element = elements[i];
        auto known = state.sequence.find(element.key);
        if (known == state.sequence.end()) {
            // The stream's very first element opens no discontinuity. A new period raises the
            // count even at position 0 of a later listing, which is why state.next is tested as
            // well as i.
            if (element.periodStart && (i > 0 || state.next > 0)) ++state.lastDiscontinuity;
            known =
                state.sequence.emplace(element.key, DASHLiveState::Numbers{state.next, state.lastDiscontinuity}).first;
            ++state.next;
        }
        numbers.push_back(known->second);
        current.emplace(element.key, known->second);
    }
    // Only keys in this listing survive, which keeps the map as small as the live window. A key
    // that vanishes and comes back is numbered as new.
    state.sequence = std::move(current);
    return numbers;
}

// Finds the representation that continues a track in a given period. It tries the track's own set
// in the reference period, then the same id among compatible sets, then the closest height and
// bandwidth. No compatible set gives nothing, and the caller decides what that means.
std::optional<DASHManifest::Representation> matchingRepresentation(const DASHTrack& track,
                                                                   const DASHManifest::Period& period,
                                                                   std::string_view referencePeriodID) {
    // setIndex is a position in the reference period and means nothing in another one. The bounds
    // test matters after a refresh, when the period may list fewer sets.
    if (period.id == referencePeriodID && track.setIndex >= 0 &&
        static_cast<std::size_t>(track.setIndex) < period.sets.size()) {
        for (const auto& representation : period.sets[static_cast<std::size_t>(track.setIndex)].representations) {
            if (representation.id == track.representationID) return representation;
        }
    }
    std::vector<const Manifest::AdaptationSet*> sets;
    for (const auto& set : period.sets) {
        if (kindMatches(track.kind, set.kind) && !set.isProtected) sets.push_back(&set);
    }
    // Language narrows the choice only when some set matches. If none does, all sets of the kind
    // stay, so a period lacking the language still supplies media instead of a gap.
    if (track.language) {
        std::vector<const Manifest::AdaptationSet*> sameLanguage;
        for (const auto* set : sets) {
            if (set->language && normalizedLanguage(*set->language) == *track.language) sameLanguage.push_back(set);
        }
        if (!sameLanguage.empty()) sets = std::move(sameLanguage);
    }
    std::vector<const Manifest::Representation*> candidates;
    const std::string family = sampleEntryFamily(track.sourceFamily);
    for (const auto* set : sets) {
        for (const auto& representation : set->representations) {
            // Families are compared, not exact codes, so "avc1" can continue as "avc3". Subtitles
            // skip the test and may change format between periods.
            if (track.kind != DASHTrack::Kind::subtitles && sampleEntryFamily(representation.codecFamily()) != family)
                continue;
            candidates.push_back(&representation);
        }
    }
    if (candidates.empty()) return std::nullopt;
    // An equal id beats closeness in height or bandwidth.
    for (const auto* candidate : candidates) {
        if (candidate->id == track.representationID) return *candidate;
    }
    // Height decides first and bandwidth breaks ties: for a 1080-line track at 5,000,000, a
    // candidate with 1080 lines at 8,000,000 beats one with 720 at 5,000,000. Missing heights
    // count as 0, so audio without heights is chosen by bandwidth. On a full tie the earlier
    // candidate stays.
    const Manifest::Representation* best = candidates.front();
    const auto heightDistance = [&](const Manifest::Representation& r) {
        return distance(r.height.value_or(0), track.height.value_or(0));
    };
    const auto bandwidthDistance = [&](const Manifest::Representation& r) {
        return distance(r.bandwidth, track.bandwidth);
    };
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        const auto& candidate = *candidates[i];
        const auto height = heightDistance(candidate);
        const auto bestHeight = heightDistance(*best);
        if (height < bestHeight || (height == bestHeight && bandwidthDistance(candidate) < bandwidthDistance(*best)))
            best = &candidate;
    }
    return *best;
}

// Encodes a period id twice over for use in a URL: "p 1" becomes "p%25201", one decoding gives
// "p%201", and periodIDFromName turns that back into "p 1". A slash is encoded too, so an id can't
// add a path level.
std::string escapedPeriodID(std::string_view id) {
    static constexpr std::string_view allowed = "!$&'()*+,-.:=@_~";
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : id) {
        // Unsigned, so bytes above 127 index the hex table correctly; text outside ASCII is
        // encoded byte by byte.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || allowed.find(c) != std::string_view::npos;
        if (plain) {
            escaped += c;
        } else {
            // "%25" for the "%" of the encoding itself, so one decoding leaves the encoded id.
            escaped += "%25";
            escaped += hex[byte >> 4];
            escaped += hex[byte & 15];
        }
    }
    return escaped;
}

// Removes the inner encoding layer, assuming the outer one went when the request path was decoded.
// A name with a malformed percent sequence is taken literally.
std::string periodIDFromName(std::string_view name) {
    const auto encoded = boost::urls::make_pct_string_view(name);
    if (!encoded) return std::string(name);
    return encoded->decode();
}

// Lists one track's segments across all periods, in manifest order. A period with no matching
// representation, or whose segments can't be resolved, is skipped, so it shortens the list without
// failing the request.
std::vector<DASHMediaElement> dashMediaElements(const DASHManifest& manifest, const DASHTrack& track,
                                                std::string_view prefix, std::string_view referencePeriodID,
                                                double now) {
    std::vector<DASHMediaElement> elements;
    const std::string name = trackName(track);
    for (const auto& period : manifest.periods) {
        const auto representation = matchingRepresentation(track, period, referencePeriodID);
        if (!representation) continue;
        ResolvedSegments resolved;
        try {
            resolved = resolveSegments(manifest, *representation, period, now);
        } catch (const std::exception&) {
            continue;
        }
        std::optional<std::string> mapURI;
        std::optional<DASHByteRange> mapRange;
        // A renamed init segment exists only at the relay, so its URI points there even when media
        // is not proxied. Otherwise the origin's URL and range are used.
        if (track.retagTo) {
            mapURI = std::string(prefix) + "init_" + name + "_" + escapedPeriodID(period.id) + ".mp4";
        } else if (resolved.initialization) {
            mapURI = resolved.initialization->url;
            mapRange = resolved.initialization->range;
        }
        for (std::size_t j = 0; j < resolved.segments.size(); ++j) {
            const auto& segment = resolved.segments[j];
            // Period id, number and time form the key, such as "p1|7|14000", by which
            // numberLiveElements recognizes a segment after a refresh. The false is the
            // discontinuity flag, which trackPlaylistOnActor sets later.
            elements.push_back({period.id + "|" + std::to_string(segment.number) + "|" + std::to_string(segment.time),
                                period.id,
                                {segment.url, segment.range, segment.duration, mapURI, mapRange, false},
                                j == 0});
        }
    }
    return elements;
}

// Works on its own copy of the manifest, so the references held across each fetch stay valid.
// Indexes are fetched one after another, and the first failure ends the whole load.
asio::awaitable<DASHManifest> loadSegmentIndexes(DASHManifest manifest, DASHFetcher fetcher) {
    for (auto& period : manifest.periods) {
        for (auto& set : period.sets) {
            for (auto& representation : set.representations) {
                const auto* base = std::get_if<Manifest::SegmentBase>(&representation.addressing);
                // WebM keeps its index in another format than the MP4 index box parsed here, so
                // such representations keep their addressing.
                if (!base || representation.mimeType.find("webm") != std::string::npos || !base->indexRange) continue;
                const std::string bytes = co_await fetchRange(representation.baseURL, base->indexRange, fetcher);
                // Offsets in an MP4 index are relative to the box, so the parser is given where
                // the fetched bytes begin in the file.
                const auto index = parseSegmentIndex(bytesOf(bytes), base->indexRange->first);
                if (!index)
                    throw Manifest::Failure::unsupported(
                        "The DASH index of " + urlLastPathComponent(representation.baseURL) + " can't be read.");
                // base points into the variant being replaced: the new list must be complete
                // before the assignment, and base must not be used after it.
                representation.addressing = listFromIndex(representation, *base, *index);
            }
        }
    }
    co_return manifest;
}

namespace {

// Builds the on-demand entries once, in playlist order, so position 3 of "v0" is what
// "seg_v0_3.m4s" names. Nothing is returned for a live stream, and that absence is what later
// sends segment requests to the actor.
std::optional<std::map<std::string, std::vector<DASHMediaEntry>, std::less<>>> fixedEntriesOf(
    const DASHRelaySession::Opened& opened) {
    if (opened.manifest.isLive) return std::nullopt;
    std::map<std::string, std::vector<DASHMediaEntry>, std::less<>> entries;
    for (const auto& track : opened.plan.tracks) {
        auto& list = entries[trackName(track)];
        for (auto& element : dashMediaElements(opened.manifest, track, "", opened.referencePeriodID, opened.now()))
            list.push_back(std::move(element.entry));
    }
    return entries;
}

}  // namespace

// The later members read state_, not the moved-from argument, so state_ must be declared before
// slots_, fixedEntries_ and fetcher_.
DASHRelaySession::DASHRelaySession(asio::any_io_executor executor, Opened opened)
    : Actor(std::move(executor)), state_(std::move(opened)), slots_(state_.fetcher.slots),
      fixedEntries_(fixedEntriesOf(state_)), fetcher_(state_.fetcher) {}

// Title and plan never change after opening.
asio::awaitable<std::string> DASHRelaySession::title() { co_return state_.title; }

asio::awaitable<DASHSession::Plan> DASHRelaySession::plan() { co_return interfacePlan(state_.plan); }

// Needs no actor visit because it reads only the title and the plan's tracks. A title given by the
// caller replaces the stream's own.
asio::awaitable<std::string> DASHRelaySession::masterPlaylist(std::optional<std::string> title, std::string uriPrefix) {
    co_return dashMasterPlaylist(title.value_or(state_.title), state_.plan.tracks, uriPrefix);
}

asio::awaitable<std::string> DASHRelaySession::trackPlaylist(std::string track, bool proxied, std::string uriPrefix) {
    return onActor(trackPlaylistOnActor(std::move(track), proxied, std::move(uriPrefix)));
}

asio::awaitable<std::string> DASHRelaySession::proxiedSegment(std::string track, std::int64_t index) {
    DASHSegmentBody body = co_await proxiedSegmentBody(std::move(track), index);
    std::string bytes = co_await segmentBytes(std::move(body));
    co_return bytes;
}

// The actor finds the entry and starts its transfer; the caller waits for the
// origin's answer, so the way back from the actor overlaps the origin's time.
asio::awaitable<DASHSegmentBody> DASHRelaySession::proxiedSegmentBody(std::string track, std::int64_t index) {
    // With a relay slot free at once, the actor starts the transfer in the
    // same visit: every hop before it reaches the origin delays the first byte.
    std::shared_ptr<void> slot = slots_ ? slots_->tryAcquire() : nullptr;
    // Two viewers asking for one segment at once get one origin transfer.
    // Nothing of an on-demand stream changes after opening: it needs no visit.
    const DASHMediaEntry* fixed = fixedEntries_ ? &fixedEntry(track, index) : nullptr;
    // The share has three outcomes. A reader means another request owns the transfer and this one
    // joins it; started means this request owns a transfer already under way; neither means it
    // owns the share but must still wait for a slot.
    SegmentShare share;
    // Starting at once is allowed when there is no slot limit or a slot was free.
    if (fixed) share = shareSegment(*fixed, !slots_ || slot);
    else share = co_await onActor(shareSegmentOnActor(track, index, !slots_ || slot));
    if (share.reader) {
        // A joiner opens no origin transfer, so its slot goes back before it waits.
        slot.reset();
        DASHSegmentBody joined = co_await share.segment->joined(*share.reader);
        co_return joined;
    }
    std::optional<DASHSegmentBody> body;
    std::exception_ptr failure;
    try {
        DASHRangeStart started;
        if (share.started) {
            started = std::move(*share.started);
        } else {
            // Waits for a relay slot before the actor: a waiting request holds up no other.
            if (slots_) slot = co_await slots_->acquire();
            // The first actor call took a copy of the track name, so it can be moved here.
            if (fixed) started = startRange(fixed->uri, fixed->range, fetcher_);
            else started = co_await onActor(startSegmentOnActor(std::move(track), index));
        }
        // The slot travels with the transfer, so it is not released merely because this function
        // returns.
        started.slot = std::move(slot);
        DASHSegmentBody finished = co_await finishRange(std::move(started));
        body.emplace(std::move(finished));
    } catch (...) {
        failure = std::current_exception();
    }
    // Others may already have joined this share and depend on its owner, so the failure goes to
    // them before it is rethrown. This covers failures while waiting for a slot as well as those
    // of the transfer.
    if (failure) {
        share.segment->fail(failure);
        std::rethrow_exception(failure);
    }
    co_return share.segment->begin(std::move(*body));
}

asio::awaitable<std::string> DASHRelaySession::initSegment(std::string track, std::string periodID) {
    return onActor(initSegmentOnActor(std::move(track), std::move(periodID)));
}

// The reference points into the plan, which stays fixed after opening, so it remains valid across
// suspensions and manifest refreshes. Unknown names throw.
const DASHTrack& DASHRelaySession::trackNamed(std::string_view name) const {
    for (const auto& track : state_.plan.tracks) {
        if (trackName(track) == name) return track;
    }
    throw DASHSession::Failure();
}

// Replaces the manifest only after fetching, parsing and index loading have all succeeded. A
// failure goes to the playlist request that triggered it and leaves the old manifest in place; the
// next attempt waits for another interval.
asio::awaitable<void> DASHRelaySession::refreshIfDue() {
    if (!state_.manifest.isLive) co_return;
    const double elapsed = state_.now() - state_.fetchedAt;
    if (elapsed < refreshInterval(state_.manifest)) co_return;
    // Moved first: a playlist asked for while this fetch runs finds no refresh due.
    state_.fetchedAt = state_.now();
    auto fetched = co_await fetchManifest(state_.url, fetcher_);
    auto manifest = co_await loadSegmentIndexes(parseManifest(fetched.body, fetched.baseURL), fetcher_);
    // Pointers and iterators into the old manifest end here, so code on the actor must not hold
    // them across a suspension.
    state_.manifest = std::move(manifest);
}

asio::awaitable<std::string> DASHRelaySession::trackPlaylistOnActor(std::string name, bool proxied,
                                                                    std::string prefix) {
    // Comes before the element list is built, so segments, numbers and discontinuities all
    // describe the same manifest.
    co_await refreshIfDue();
    const DASHTrack& track = trackNamed(name);
    auto elements = dashMediaElements(state_.manifest, track, prefix, state_.referencePeriodID, state_.now());
    const bool live = state_.manifest.isLive;
    std::vector<DASHLiveState::Numbers> numbers;
    // Numbering state is kept per track name. trackNamed has already thrown for unknown names, so
    // requests can't create stray entries in live_.
    if (live) numbers = numberLiveElements(live_[name], elements);

    std::vector<DASHMediaEntry> entries;
    entries.reserve(elements.size());
    std::map<std::int64_t, DASHMediaEntry> relayed;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        DASHMediaEntry entry = std::move(elements[i].entry);
        // Only byte-range segments go through the relay, under names such as "seg_v0_12.m4s"; a
        // segment that is a whole resource keeps its origin URL even when proxied is set.
        if (proxied && entry.range) {
            // Live segments are named by their media sequence number, which a
            // refresh cannot move onto other bytes; on demand by position.
            const std::int64_t number = live ? numbers[i].media : static_cast<std::int64_t>(i);
            // Remembers where the number leads before the URI is overwritten. Fetching needs just
            // the URI and range, so the other fields keep their defaults.
            if (live) relayed.emplace(number, DASHMediaEntry{.uri = std::move(entry.uri), .range = entry.range});
            entry.uri = prefix + "seg_" + name + "_" + std::to_string(number) + ".m4s";
            entry.range.reset();
        }
        // The relay serves the init range as a whole resource, so the range is dropped. A renamed
        // init has no mapRange and already carries its relay URI.
        if (proxied && entry.mapRange) {
            entry.mapURI = prefix + "init_" + name + "_" + escapedPeriodID(elements[i].periodID) + ".mp4";
            entry.mapRange.reset();
        }
        // The first entry gets no flag, having no predecessor in the list. Live entries compare
        // stored counts, so 0, 0, 1 flags the third even if the new period's first segment has
        // already left the window.
        if (i > 0) {
            entry.discontinuity =
                live ? numbers[i].discontinuity != numbers[i - 1].discontinuity : elements[i].periodStart;
        }
        entries.push_back(std::move(entry));
    }
    if (!live) co_return dashMediaPlaylist(entries, 0, 0, false);
    // Replaces the previous table, so it covers just the latest proxied listing. An unproxied
    // playlist leaves it alone.
    if (proxied) liveEntries_[name] = std::move(relayed);
    // A live playlist starts at the number of its oldest segment: when 0 has dropped out and 1, 2,
    // 3 remain, the media sequence is 1. An empty listing uses default numbers.
    const auto first = numbers.empty() ? DASHLiveState::Numbers{} : numbers.front();
    co_return dashMediaPlaylist(entries, first.media, first.discontinuity, true);
}

// Call only when fixedEntries_ holds a value. The table doesn't change after construction, so the
// reference lasts as long as the session and can be used off the actor.
const DASHMediaEntry& DASHRelaySession::fixedEntry(std::string_view name, std::int64_t index) const {
    const auto track = fixedEntries_->find(name);
    if (track == fixedEntries_->end() || index < 0 || static_cast<std::size_t>(index) >= track->second.size())
        throw DASHSession::Failure();
    const DASHMediaEntry& entry = track->second[static_cast<std::size_t>(index)];
    if (!isValidURL(entry.uri)) throw DASHSession::Failure();
    return entry;
}

// Looks in the fixed table first, then in the latest proxied live listing, and last rebuilds the
// elements from the current manifest. The result is a copy, so a refresh can't pull it from under
// the caller.
DASHMediaEntry DASHRelaySession::segmentEntry(std::string_view name, std::int64_t index) const {
    if (fixedEntries_) return fixedEntry(name, index);
    // Numbers name live segments only: a stream turned static names them by position.
    const auto listed = state_.manifest.isLive ? liveEntries_.find(name) : liveEntries_.end();
    if (listed != liveEntries_.end()) {
        const auto entry = listed->second.find(index);
        if (entry != listed->second.end() && isValidURL(entry->second.uri)) return entry->second;
    }
    const DASHTrack& track = trackNamed(name);
    auto elements = dashMediaElements(state_.manifest, track, "", state_.referencePeriodID, state_.now());
    const DASHMediaElement* element = nullptr;
    // Live numbers are not positions, so the element is found by the key to which live_ gave this
    // number. If no playlist has been built for the track, nothing matches and the request fails.
    if (state_.manifest.isLive) {
        const auto state = live_.find(std::string(name));
        if (state != live_.end()) {
            for (const auto& candidate : elements) {
                const auto numbers = state->second.sequence.find(candidate.key);
                if (numbers != state->second.sequence.end() && numbers->second.media == index) {
                    element = &candidate;
                    break;
                }
            }
        }
    } else if (index >= 0 && static_cast<std::size_t>(index) < elements.size()) {
        element = &elements[static_cast<std::size_t>(index)];
    }
    // One failure covers an unknown number, an index out of range and a URL that isn't absolute.
    if (!element || !isValidURL(element->entry.uri)) throw DASHSession::Failure();
    return element->entry;
}

asio::awaitable<DASHRelaySession::SegmentShare> DASHRelaySession::shareSegmentOnActor(std::string name,
                                                                                      std::int64_t index,
                                                                                      bool start) {
    co_return shareSegment(segmentEntry(name, index), start);
}

// Makes the caller either owner or joiner of a transfer keyed by URL and range, such as
// "seg.mp4|0-999". On-demand requests call this outside the actor, so it must not touch state that
// only the actor may use.
DASHRelaySession::SegmentShare DASHRelaySession::shareSegment(const DASHMediaEntry& entry, bool start) {
    std::string key = entry.uri;
    if (entry.range) key += "|" + std::to_string(entry.range->first) + "-" + std::to_string(entry.range->last);
    auto [segment, reader] = shares_.share(key);
    if (reader) return SegmentShare{std::move(segment), reader, std::nullopt};
    SegmentShare share{segment, std::nullopt, std::nullopt};
    // With start false the caller owns a share with no transfer behind it, and must later begin it
    // or fail it.
    if (start) {
        try {
            share.started.emplace(startRange(entry.uri, entry.range, fetcher_));
        } catch (...) {
            // Closed, so that no later request joins a transfer that never began.
            segment->fail(std::current_exception());
            throw;
        }
    }
    return share;
}

// Looks the entry up again instead of reusing the earlier one, because the wait for a slot may
// have spanned a manifest refresh.
asio::awaitable<DASHRangeStart> DASHRelaySession::startSegmentOnActor(std::string name, std::int64_t index) {
    const DASHMediaEntry entry = segmentEntry(name, index);
    co_return startRange(entry.uri, entry.range, fetcher_);
}

// Returns init bytes from the cache or fetches, renames if needed and caches them. The key uses
// the decoded period id, so different spellings of one id share an entry.
asio::awaitable<std::string> DASHRelaySession::initSegmentOnActor(std::string name, std::string periodName) {
    const std::string periodID = periodIDFromName(periodName);
    const std::string key = name + "|" + periodID;
    // Checked before the period is looked up, so a cached init segment stays available after a
    // refresh drops its period.
    if (const auto cached = initSegments_.find(key); cached != initSegments_.end()) co_return cached->second;
    const DASHTrack track = trackNamed(name);
    const auto period = std::find_if(state_.manifest.periods.begin(), state_.manifest.periods.end(),
                                     [&](const auto& p) { return p.id == periodID; });
    if (period == state_.manifest.periods.end()) throw DASHSession::Failure();
    const auto representation = matchingRepresentation(track, *period, state_.referencePeriodID);
    if (!representation) throw DASHSession::Failure();
    // Resolution errors reach the requester here, unlike in dashMediaElements, which skips the
    // period.
    const auto initialization = resolveSegments(state_.manifest, *representation, *period, state_.now()).initialization;
    if (!initialization) throw DASHSession::Failure();
    // A refresh may replace the manifest during this wait. The representation and initialization
    // are copies, and the period iterator is not used again.
    std::string bytes = co_await fetchRange(initialization->url, initialization->range, fetcher_);
    // The copy sent to players must carry the sample entry type the plan chose, for example "hvc1"
    // in place of "hev1". Init bytes that can't be rewritten are an error, never served unchanged.
    if (track.retagTo) {
        const auto renamed = rewriteSampleEntryType(bytesOf(bytes), *track.retagTo);
        if (!renamed)
            throw Manifest::Failure::unsupported("This init segment can't be renamed " + *track.retagTo + ".");
        bytes.assign(renamed->begin(), renamed->end());
    }
    // Reached only after the fetch and any renaming succeed, so a failed request leaves nothing
    // behind and the next one tries again.
    initSegments_[key] = bytes;
    co_return bytes;
}

asio::awaitable<std::shared_ptr<DASHRelaySession>> openDASHSession(asio::any_io_executor executor, std::string url,
                                                                   std::string id, FFmpegTools tools,
                                                                   DASHFetcher fetcher, DASHClock now,
                                                                   ProbeToolRunner runProbe) {
    const FetchedManifest fetched = co_await fetchManifest(url, fetcher);
    // Nothing the manifest names, its refreshes included, reaches further than where it came from.
    fetcher.reach = fetched.reach;
    DASHManifest parsed = parseManifest(fetched.body, fetched.baseURL);
    // Must come before planning: the lambdas below copy this manifest, and probing resolves
    // segments from the lists built here.
    DASHManifest manifest = co_await loadSegmentIndexes(std::move(parsed), fetcher);
    // The tracks' set positions refer to this period, so its id is kept in the session for
    // matchingRepresentation.
    const std::size_t periodIndex = referencePeriodIndex(manifest);

    // Plain lambdas that hand copies to coroutines: nothing a coroutine reads lives in the lambda.
    DASHProbe probe = [manifest, tools, fetcher, now, runProbe](const Manifest::Representation& representation,
                                                                const Manifest::Period& period) {
        // The clock is read for each probe, so a live manifest's segments are listed as of that
        // moment rather than the start of opening.
        return probeVideo(representation, period, manifest, tools, fetcher, now(), runProbe);
    };
    DASHFetchInit fetchInit = [manifest, fetcher, now](const Manifest::Representation& representation,
                                                       const Manifest::Period& period) {
        return fetchInitForPlan(representation, period, manifest, fetcher, now());
    };
    DASHPlan plan = co_await decidePlan(manifest, periodIndex, std::move(probe), std::move(fetchInit));

    DASHRelaySession::Opened opened;
    opened.id = std::move(id);
    opened.url = url;
    opened.plan = std::move(plan);
    opened.title = streamTitleOf(url);
    // Read before the manifest is moved on the next line; at() throws if the index is out of
    // range.
    opened.referencePeriodID = manifest.periods.at(periodIndex).id;
    opened.manifest = std::move(manifest);
    opened.fetcher = std::move(fetcher);
    opened.now = now;
    // The first refresh interval counts from the end of opening, after any probing.
    opened.fetchedAt = now();
    opened.manifestDigest = stableID(fetched.body);
    co_return std::make_shared<DASHRelaySession>(std::move(executor), std::move(opened));
}

}  // namespace velmora
