#pragma once

// What a relayed DASH stream offers the Apple TV, decided once when the relay
// opens, from one period of the manifest:
//
//   DASHPlan plan = co_await decidePlan(manifest, referencePeriodIndex(manifest), probe, fetchInit);
//
// `probe` and `fetchInit` are the relay's own operations (network, ffprobe);
// they are awaited one at a time, in a fixed order. Nothing fails: every
// problem becomes a `refuse` plan with its sentence, or a reason.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "media/video_facts.h"
#include "streams/dash_manifest.h"
#include "streams/dash_playlists.h"

namespace velmora {

// What probing one representation found.
struct DASHProbedVideo {
    std::optional<VideoFacts> facts;         // absent when any step failed or there is no video
    std::optional<std::string> initSegment;  // empty without an init reference; absent when not fetched
    bool encrypted = false;                  // the first sample entry is encv or enca
    // Why the init or first segment could not be fetched, in the user's words
    // (scheme, size, address, time-out): a better reason than the codec.
    std::optional<std::string> fetchFailure;
    bool operator==(const DASHProbedVideo&) const = default;
};

struct DASHPlan {
    enum class Kind { passthrough, transcode, refuse };

    Kind kind = Kind::refuse;
    std::vector<DASHTrack> tracks;  // none for a refusal
    // The summary (passthrough), the reason the video does not play (transcode) or the refusal.
    std::string text;

    bool operator==(const DASHPlan&) const = default;
};

// "passthrough", "transcode", "refuse".
std::string_view rawValue(DASHPlan::Kind kind);

using DASHProbe = std::function<boost::asio::awaitable<DASHProbedVideo>(const DASHManifest::Representation&,
                                                                        const DASHManifest::Period&)>;
// The bytes of a representation's init segment, or nothing; never throws.
using DASHFetchInit = std::function<boost::asio::awaitable<std::optional<std::string>>(
    const DASHManifest::Representation&, const DASHManifest::Period&)>;

// The period a relay is planned on: the last of a live manifest, else the
// longest (the first of equally long ones).
std::size_t referencePeriodIndex(const DASHManifest& manifest);

// `periodIndex` must index `manifest.periods`.
boost::asio::awaitable<DASHPlan> decidePlan(DASHManifest manifest, std::size_t periodIndex, DASHProbe probe,
                                            DASHFetchInit fetchInit);

// The representation a transcode starts from: the highest bandwidth within
// 4096×2160, else the lowest bandwidth of all; nothing for an empty list.
std::optional<DASHManifest::Representation> preferredRepresentation(
    const std::vector<DASHManifest::Representation>& representations);

// The judgement of one video representation on its family's probed facts:
// the video track the relay offers for it, or the sentence why it does not
// play unchanged. Awaits `fetchInit` only when the codec string needs the
// representation's own init segment.
boost::asio::awaitable<std::variant<DASHTrack, std::string>> checkVideoRepresentation(
    VideoFacts probedFacts, DASHManifest::Representation representation,
    DASHManifest::Representation probedRepresentation, std::optional<std::string> probedInit,
    DASHManifest::Period period, std::int64_t setIndex, std::int64_t index, DASHFetchInit fetchInit);

// {"plan": kind, "text": …, "tracks": […]}.
void to_json(nlohmann::json& json, const DASHPlan& plan);

}  // namespace velmora
