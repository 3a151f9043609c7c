#pragma once

// One relayed MPEG-DASH stream: opened once (manifest, segment indexes,
// probe, plan), then asked for HLS media playlists, init segments and
// relayed byte ranges. A live manifest is fetched again before a media
// playlist once its update interval has passed.
//
//   auto session = co_await openDASHSession(executor, url, id, tools, fetcher);
//   std::string playlist = co_await session->trackPlaylist("v0", true, "/dash/" + id + "/");

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/actor.h"
#include "media/ffmpeg_tools.h"
#include "media/probe_cache.h"
#include "streams/dash_fetcher.h"
#include "streams/dash_manifest.h"
#include "streams/dash_plan.h"
#include "streams/dash_playlists.h"
#include "streams/shared_segment.h"
#include "streams/stream_service.h"

namespace velmora {

// Seconds since 1970.
using DASHClock = std::function<double()>;
double systemSeconds();

// One entry of a track's media playlist with what numbering needs of it.
struct DASHMediaElement {
    std::string key;  // period id "|" number "|" time: the segment's identity across refreshes
    std::string periodID;
    DASHMediaEntry entry;
    bool periodStart = false;  // the first segment listed for its period
    bool operator==(const DASHMediaElement&) const = default;
};

// Media sequence numbers of one live track, handed out once per segment key.
struct DASHLiveState {
    struct Numbers {
        std::int64_t media = 0;
        std::int64_t discontinuity = 0;
        bool operator==(const Numbers&) const = default;
    };
    std::map<std::string, Numbers> sequence;  // the keys of the track's latest playlist
    std::int64_t next = 0;
    std::int64_t lastDiscontinuity = 0;
    bool operator==(const DASHLiveState&) const = default;
};

// The numbers of `elements`, in order; new keys get the next numbers and
// `state` forgets keys no longer listed.
std::vector<DASHLiveState::Numbers> numberLiveElements(DASHLiveState& state,
                                                       const std::vector<DASHMediaElement>& elements);

// The representation of `track` in `period`: the same id in the reference
// period's set, else the closest of the same kind, language and family.
std::optional<DASHManifest::Representation> matchingRepresentation(const DASHTrack& track,
                                                                   const DASHManifest::Period& period,
                                                                   std::string_view referencePeriodID);

// A period id as it stands in an "init_" file name: percent-encoded, "/",
// "?", "#", ";" and "%" included, then every "%" encoded once more, because
// the router decodes a path component once ("p/1" → "p%252F1").
std::string escapedPeriodID(std::string_view id);
// The period id of an "init_" name after the router's decoding ("p%2F1" → "p/1").
std::string periodIDFromName(std::string_view name);

// The entries of `track` over every period of `manifest`, in playback order;
// a period without a matching representation or resolvable segments adds none.
std::vector<DASHMediaElement> dashMediaElements(const DASHManifest& manifest, const DASHTrack& track,
                                                std::string_view prefix, std::string_view referencePeriodID,
                                                double now);

// Every segment-base representation (not WebM, with an index range) of
// `manifest` becomes a segment list read from its segment index.
boost::asio::awaitable<DASHManifest> loadSegmentIndexes(DASHManifest manifest, DASHFetcher fetcher);

class DASHRelaySession final : public DASHSession, public Actor {
public:
    struct Opened {
        std::string id;
        std::string url;  // as the caller gave it; refreshes fetch it
        DASHPlan plan;
        std::string title;
        DASHManifest manifest;
        std::string referencePeriodID;
        DASHFetcher fetcher;
        DASHClock now = systemSeconds;
        double fetchedAt = 0;
        // Tells whether the manifest read at opening has changed since.
        std::string manifestDigest;
    };

    DASHRelaySession(asio::any_io_executor executor, Opened opened);

    const std::string& id() const override { return state_.id; }
    asio::awaitable<std::string> title() override;
    asio::awaitable<Plan> plan() override;
    asio::awaitable<std::string> masterPlaylist(std::optional<std::string> title, std::string uriPrefix) override;
    asio::awaitable<std::string> trackPlaylist(std::string track, bool proxied, std::string uriPrefix) override;
    asio::awaitable<std::string> proxiedSegment(std::string track, std::int64_t index) override;
    asio::awaitable<DASHSegmentBody> proxiedSegmentBody(std::string track, std::int64_t index) override;
    asio::awaitable<std::string> initSegment(std::string track, std::string periodID) override;

    // The plan with its tracks, as decided at opening.
    const DASHPlan& relayPlan() const { return state_.plan; }
    // Set at opening and never changed: readable from any thread.
    const std::string& manifestDigest() const { return state_.manifestDigest; }

private:
    asio::awaitable<std::string> trackPlaylistOnActor(std::string track, bool proxied, std::string uriPrefix);
    asio::awaitable<DASHRangeStart> startSegmentOnActor(std::string track, std::int64_t index);
    // The transfer of that segment under way, with a reader for this request,
    // or a new one (no reader) that this request starts: at once, with
    // `start` (the caller holds a relay slot), saving a second visit.
    struct SegmentShare {
        std::shared_ptr<SharedSegment> segment;
        std::optional<int> reader;
        std::optional<DASHRangeStart> started;
    };
    asio::awaitable<SegmentShare> shareSegmentOnActor(std::string track, std::int64_t index, bool start);
    // Thread-safe: `shares_` and the fetcher only.
    SegmentShare shareSegment(const DASHMediaEntry& entry, bool start);
    DASHMediaEntry segmentEntry(std::string_view track, std::int64_t index) const;
    // An on-demand stream's entry, read from any thread; throws `DASHSession::Failure`.
    const DASHMediaEntry& fixedEntry(std::string_view track, std::int64_t index) const;
    asio::awaitable<std::string> initSegmentOnActor(std::string track, std::string periodID);
    asio::awaitable<void> refreshIfDue();
    const DASHTrack& trackNamed(std::string_view name) const;

    Opened state_;
    // The fetcher's, kept apart from the actor's state: read before the hop.
    const std::shared_ptr<RelaySlots> slots_;
    // An on-demand stream's segments by track, made at opening and never
    // changed: a segment request needs no visit to the actor. None when live.
    const std::optional<std::map<std::string, std::vector<DASHMediaEntry>, std::less<>>> fixedEntries_;
    // The fetcher of every transfer, never changed after opening: read off the actor too.
    const DASHFetcher fetcher_;
    std::map<std::string, std::string> initSegments_;
    SegmentShares shares_;
    std::map<std::string, DASHLiveState> live_;
    // A live track's relayed segments by media sequence number, as its latest
    // relayed playlist named them: a segment request finds its origin bytes
    // without working out the whole window again.
    std::map<std::string, std::map<std::int64_t, DASHMediaEntry>, std::less<>> liveEntries_;
};

// Fetches, reads and plans the stream at `url`; the session runs on `executor`.
asio::awaitable<std::shared_ptr<DASHRelaySession>> openDASHSession(asio::any_io_executor executor, std::string url,
                                                                   std::string id, FFmpegTools tools,
                                                                   DASHFetcher fetcher, DASHClock now = systemSeconds,
                                                                   ProbeToolRunner runProbe = {});

}  // namespace velmora
