/*
 * Turns one period of a manifest into a plan: tracks to pass through, a video to transcode with
 * the reason, or a refusal. `decidePlan` walks the period's sets once each for video, audio and
 * subtitles, gathers tracks, refused representations and sentences, and only then picks the
 * outcome. Each codec family of a video set is probed once, and `checkVideoRepresentation` judges
 * its members on those facts, giving a track or the sentence why not. Refused members are kept
 * because, when no video track passes, `preferredRepresentation` picks the transcode source from
 * them.
 */
#include "streams/dash_plan.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <map>

#include "media/audio_remux_policy.h"
#include "media/codec_display_name.h"
#include "media/mp4_sample_entry.h"
#include "media/remux_plan.h"
#include "media/switching_rules.h"
#include "media/video_decision.h"
#include "streams/dash_renditions.h"

namespace velmora {
namespace {

using Manifest = DASHManifest;
using SetKind = Manifest::AdaptationSet::Kind;

// The only sample-entry renames the relay makes on an init segment.
constexpr std::array<std::string_view, 5> allowedRenames = {"hev1>hvc1", "avc3>avc1", "dvhe>dvh1", "dvhe>hvc1",
                                                            "dvh1>hvc1"};

// Families whose CODECS text follows from the manifest's own codecs.
bool codecsFollowManifest(const std::string& family) {
    // The Dolby Vision entries are left out on purpose of this test: when `dolbyVisionCodecString`
    // gives nothing for them, their text is read from an init segment.
    return family == "avc1" || family == "avc3" || family == "hvc1" || family == "hev1";
}

// Keeps the dot, so another sample entry can be put in front: "hev1.1.6.L93.B0" gives
// ".1.6.L93.B0", which becomes "hvc1.1.6.L93.B0". Text without a dot gives an empty string, which
// leaves the bare sample entry.
std::string fromFirstDot(std::string_view text) {
    const auto dot = text.find('.');
    return dot == std::string_view::npos ? std::string() : std::string(text.substr(dot));
}

// The view is built on the string's own pointer and size, so `bytes` must stay alive and unchanged
// while the view is in use.
ByteView bytesOf(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// An unknown side is printed as 0, so a width of 1920 without a height gives "1920×0".
std::string dimensions(std::optional<std::int64_t> width, std::optional<std::int64_t> height) {
    return std::to_string(width.value_or(0)) + "\u00D7" + std::to_string(height.value_or(0));
}

// An SDR output ends after codec and size. Otherwise the Dolby Vision label replaces HDR10 or HLG
// only when the output and the source facts both have it.
std::string videoSummary(const VideoFacts& facts, const VideoOutput& output, std::int64_t width, std::int64_t height) {
    std::string summary = codecDisplayName(facts.codecName) + " " + dimensions(width, height);
    if (output.videoRange == VideoOutput::Range::SDR) return summary;
    std::string label = output.videoRange == VideoOutput::Range::PQ ? "HDR10" : "HLG";
    if (output.dolbyVision && facts.dolbyVision) label = "Dolby Vision";
    return summary + " \u00B7 " + label;
}

// `set` is an index into the period's sets. `reason` becomes the text of a transcode plan or the
// end of a live refusal.
struct RefusedEntry {
    std::int64_t set = 0;
    Manifest::Representation representation;
    std::string reason;
};

DASHPlan refuse(std::string sentence) { return {DASHPlan::Kind::refuse, {}, std::move(sentence)}; }

// Describes the source as the manifest states it, not the converted result. The fields that only a
// judged track gets, such as `videoRange` and `retagTo`, keep their defaults.
DASHTrack transcodeVideoTrack(const Manifest::Representation& best, std::int64_t setIndex) {
    DASHTrack track;
    track.kind = DASHTrack::Kind::video;
    track.setIndex = setIndex;
    track.representationID = best.id;
    track.sourceFamily = best.codecFamily();
    track.codecs = best.codecs;
    track.bandwidth = best.bandwidth;
    track.width = best.width;
    track.height = best.height;
    track.frameRate = best.frameRate;
    track.summary = codecDisplayName(videoCodecName(best.codecFamily())) + " " + dimensions(best.width, best.height);
    return track;
}

// The name is the set's label, else the language's display name, else a number counted from one:
// index 0 gives "Subtitles 1". The codec can be fixed because `decidePlan` admits only "vtt"
// types.
DASHTrack subtitleTrack(const Manifest::AdaptationSet& set, const Manifest::Representation& first,
                        std::int64_t setIndex, std::int64_t index) {
    DASHTrack track;
    track.kind = DASHTrack::Kind::subtitles;
    track.index = index;
    track.setIndex = setIndex;
    track.representationID = first.id;
    track.sourceFamily = "wvtt";
    track.codecs = "wvtt";
    track.bandwidth = first.bandwidth;
    if (set.language) track.language = normalizedLanguage(*set.language);
    if (set.label) {
        track.name = *set.label;
    } else if (auto name = languageDisplayName(set.language)) {
        track.name = std::move(*name);
    } else {
        track.name = "Subtitles " + std::to_string(index + 1);
    }
    return track;
}

// `videos` must not be empty, since the search starts from its front. The summary is that of the
// highest bandwidth, the first one on a tie, followed by the count, as in "3 renditions".
std::string passthroughSummary(const std::vector<DASHTrack>& videos) {
    const DASHTrack* best = &videos.front();
    for (const auto& track : videos) {
        if (track.bandwidth > best->bandwidth) best = &track;
    }
    const std::size_t count = videos.size();
    return best->summary + " \u00B7 " + std::to_string(count) + " rendition" + (count == 1 ? "" : "s");
}

}  // namespace

std::string_view rawValue(DASHPlan::Kind kind) {
    switch (kind) {
        case DASHPlan::Kind::passthrough:
            return "passthrough";
        case DASHPlan::Kind::transcode:
            return "transcode";
        case DASHPlan::Kind::refuse:
            return "refuse";
    }
    return "refuse";
}

// A period without a duration counts as zero, so durations of none, 1200 and 30 give index 1, and
// 0 is returned when none is known. An empty manifest gives 0 too, which `decidePlan` can't index.
std::size_t referencePeriodIndex(const DASHManifest& manifest) {
    if (manifest.periods.empty()) return 0;
    if (manifest.isLive) return manifest.periods.size() - 1;
    std::size_t longest = 0;
    for (std::size_t i = 1; i < manifest.periods.size(); ++i) {
        if (manifest.periods[i].duration.value_or(0) > manifest.periods[longest].duration.value_or(0)) longest = i;
    }
    return longest;
}

std::optional<DASHManifest::Representation> preferredRepresentation(
    const std::vector<DASHManifest::Representation>& representations) {
    const Manifest::Representation* best = nullptr;
    for (const auto& representation : representations) {
        // A missing width or height counts as 0, so a representation of unknown size is taken to
        // fit.
        const bool fits = representation.width.value_or(0) <= 4096 && representation.height.value_or(0) <= 2160;
        if (fits && (!best || representation.bandwidth > best->bandwidth)) best = &representation;
    }
    if (!best) {
        // Reached with a non-empty list only when everything is too large; the lowest bandwidth is
        // then the lightest source to convert. An empty list leaves `best` null.
        for (const auto& representation : representations) {
            if (!best || representation.bandwidth < best->bandwidth) best = &representation;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

// Parameters are taken by value so that the coroutine owns them across its suspension at
// `fetchInit`. The checks run from the most specific sentence to the most general, and the codec
// string is worked out only for a representation that has passed them all.
boost::asio::awaitable<std::variant<DASHTrack, std::string>> checkVideoRepresentation(
    VideoFacts probedFacts, DASHManifest::Representation representation,
    DASHManifest::Representation probedRepresentation, std::optional<std::string> probedInit,
    DASHManifest::Period period, std::int64_t setIndex, std::int64_t index, DASHFetchInit fetchInit) {
    const VideoFacts facts = representationFacts(probedFacts, representation);
    const VideoDecision decision = decideVideo(facts);
    const RemuxPlan plan = makeRemuxPlan(decision);
    // The refusal has to be ruled out first, because the next step dereferences the plan's output
    // without a test.
    if (const Refusal* refusal = plan.refusal()) co_return refusal->reason;
    const VideoOutput output = finalizeVideoOutput(*plan.output(), decision.facts);

    const std::string family = representation.codecFamily();
    // The tag found by probing wins over the manifest's, since a rename has to start from what the
    // init segment really contains.
    const std::string sourceTag = facts.codecTag.value_or(family);
    const std::string target(rawValue(output.sampleEntry));
    // This case and VP9 come before the general test below, which would also catch a transcode and
    // give it the less exact remux sentence.
    if (output.transform == VideoOutput::Transform::transcodeHEVC)
        co_return "The Apple TV converts " + codecDisplayName(facts.codecName) + " video only when it plays a file.";
    if (output.sampleEntry == VideoOutput::SampleEntry::vp09)
        co_return std::string("The Apple TV plays VP9 only when Velmora opens it as a file.");
    // True when the output would be Dolby Vision though the source has none. Renaming a sample
    // entry can't add that, so it counts as a remux.
    const bool createsDolbyVision =
        output.dolbyVision && output.sampleEntry == VideoOutput::SampleEntry::dvh1 && !facts.dolbyVision;
    const std::string rename = sourceTag + ">" + target;
    // Equal tags pass without a lookup. A differing pair must be listed: "hev1>hvc1" passes, while
    // "hvc1>dvh1" is turned away.
    if (output.transform != VideoOutput::Transform::copy || createsDolbyVision ||
        (sourceTag != target &&
         std::find(allowedRenames.begin(), allowedRenames.end(), rename) == allowedRenames.end()))
        co_return output.summary + " needs the Apple TV's own remux.";

    // Three sources are tried in order: the Dolby Vision string, the manifest's own text with its
    // sample entry replaced, and last the init segment, the only one that may need a fetch.
    std::string codecs;
    if (auto dolbyVision = dolbyVisionCodecString(output); dolbyVision && !dolbyVision->empty()) {
        codecs = *dolbyVision;
    } else if (codecsFollowManifest(family) && representation.codecs.find('.') != std::string::npos) {
        codecs = target + fromFirstDot(representation.codecs);
    } else {
        std::optional<std::string> init;
        // The probe has already read this representation's init segment, so it is reused instead
        // of fetched again.
        if (representation.id == probedRepresentation.id) {
            init = probedInit;
        } else {
            init = co_await fetchInit(representation, period);
        }
        // Without an init segment, or when no codec string comes out of it, the manifest's text is
        // used. If that has no dot either, the result is just the target sample entry.
        std::optional<std::string> fromInit;
        if (init) fromInit = mp4CodecString(bytesOf(*init));
        codecs = target + fromFirstDot(fromInit ? *fromInit : representation.codecs);
    }

    DASHTrack track;
    track.kind = DASHTrack::Kind::video;
    track.index = index;
    track.setIndex = setIndex;
    track.representationID = representation.id;
    track.sourceFamily = family;
    track.codecs = codecs;
    if (facts.dolbyVision) track.supplementalCodecs = supplementalCodecString(output);
    track.bandwidth = representation.bandwidth;
    // The manifest's size wins over the probed one. Both fields are always set here, which the
    // summary relies on when it dereferences them.
    track.width = representation.width.value_or(facts.width);
    track.height = representation.height.value_or(facts.height);
    // When neither the manifest nor the probe knows a rate, the field stays empty and the master
    // playlist leaves FRAME-RATE out.
    if (representation.frameRate) {
        track.frameRate = representation.frameRate;
    } else if (facts.fps > 0) {
        track.frameRate = facts.fps;
    }
    track.videoRange = std::string(rawValue(output.videoRange));
    // Set only when the names differ; by now the pair is known to be among the allowed renames.
    if (sourceTag != target) track.retagTo = target;
    track.summary = videoSummary(facts, output, *track.width, *track.height);
    co_return track;
}

boost::asio::awaitable<DASHPlan> decidePlan(DASHManifest manifest, std::size_t periodIndex, DASHProbe probe,
                                            DASHFetchInit fetchInit) {
    // `at` throws for an index out of range. The reference points into the coroutine's own copy of
    // the manifest, so it stays valid across the awaits below.
    const Manifest::Period& period = manifest.periods.at(periodIndex);
    // Only the first reason is ever shown, so the order in which sets are visited decides the
    // sentence.
    std::vector<std::string> reasons;
    bool protectedContent = false;
    std::vector<DASHTrack> videoTracks;
    std::vector<RefusedEntry> refused;

    // Video: one probe per codec family of each set, on its cheapest member.
    for (std::size_t p = 0; p < period.sets.size(); ++p) {
        const auto& set = period.sets[p];
        if (set.kind != SetKind::video) continue;
        if (set.isProtected) {
            protectedContent = true;
            continue;
        }
        // One WebM representation is enough to drop the whole set.
        const bool webm = std::any_of(set.representations.begin(), set.representations.end(),
                                      [](const auto& r) { return r.mimeType.find("webm") != std::string::npos; });
        if (webm) {
            reasons.push_back("WebM DASH isn't supported.");
            continue;
        }
        // The map is walked in key order, so "avc1" is probed before "hvc1" whatever order the
        // manifest has, and the track indexes follow from that.
        std::map<std::string, std::vector<Manifest::Representation>> families;
        for (const auto& representation : set.representations)
            families[representation.codecFamily()].push_back(representation);
        for (auto& [family, members] : families) {
            const Manifest::Representation* cheapest = &members.front();
            for (const auto& member : members) {
                if (member.bandwidth < cheapest->bandwidth) cheapest = &member;
            }
            // Copied because `cheapest` points into `members`, whose elements the sort below moves
            // around.
            const Manifest::Representation probedRepresentation = *cheapest;
            const DASHProbedVideo probed = co_await probe(probedRepresentation, period);
            // Tested before the facts, so an encrypted family leads to the DRM sentence and not to
            // "can't be read".
            if (probed.encrypted) {
                protectedContent = true;
                continue;
            }
            if (!probed.facts) {
                reasons.push_back("The " + probedRepresentation.codecs + " video can't be read.");
                continue;
            }
            // Ascending bandwidth gives the lowest index to the lightest member of the family.
            std::stable_sort(members.begin(), members.end(),
                             [](const auto& a, const auto& b) { return a.bandwidth < b.bandwidth; });
            for (const auto& member : members) {
                // Counts accepted tracks only, across all families and sets, so refusals leave no
                // gaps: if the second of three members is refused, the others get 0 and 1.
                const auto index = static_cast<std::int64_t>(videoTracks.size());
                auto judged =
                    co_await checkVideoRepresentation(*probed.facts, member, probedRepresentation, probed.initSegment,
                                                      period, static_cast<std::int64_t>(p), index, fetchInit);
                if (auto* track = std::get_if<DASHTrack>(&judged)) {
                    videoTracks.push_back(std::move(*track));
                } else {
                    refused.push_back({static_cast<std::int64_t>(p), member, std::get<std::string>(judged)});
                }
            }
        }
    }

    // Audio: one rendition per family of each unprotected set.
    bool anyAudioSet = false;
    // `allAudio` serves a transcode plan, which keeps every family; `playableAudio` serves
    // passthrough, which offers only what plays unchanged.
    std::vector<DASHTrack> allAudio;
    std::vector<DASHTrack> playableAudio;
    std::vector<std::string> unplayableNames;
    for (std::size_t p = 0; p < period.sets.size(); ++p) {
        const auto& set = period.sets[p];
        if (set.kind != SetKind::audio) continue;
        // Set before the protection test, so that a stream whose audio is all protected is refused
        // further down instead of being played without sound.
        anyAudioSet = true;
        if (set.isProtected) {
            protectedContent = true;
            continue;
        }
        for (const auto& [family, members] : groupByAudioFamily(set.representations)) {
            // Unlike video, where each accepted member becomes a track, audio offers just the
            // highest bandwidth of each family.
            const Manifest::Representation* richest = &members.front();
            for (const auto& member : members) {
                if (member.bandwidth > richest->bandwidth) richest = &member;
            }
            DASHTrack track = makeAudioTrack(*richest, set, static_cast<std::int64_t>(p), family);
            // This has to be a copy, because the track may be moved into `playableAudio` next.
            allAudio.push_back(track);
            if (pathBAudioPlan(AudioTrackFacts{family, std::nullopt, std::nullopt, false, std::nullopt}) ==
                PathBAudioPlan::passthrough) {
                playableAudio.push_back(std::move(track));
            } else {
                unplayableNames.push_back(audioDisplayName(family));
            }
        }
    }
    playableAudio = uniqueTrackNames(std::move(playableAudio));
    allAudio = uniqueTrackNames(std::move(allAudio));

    // Subtitles: whole WebVTT files of on-demand streams.
    std::vector<DASHTrack> subtitles;
    if (!manifest.isLive) {
        for (std::size_t p = 0; p < period.sets.size(); ++p) {
            const auto& set = period.sets[p];
            // The test for an empty set guards the call to `front` below. Only that first
            // representation is considered.
            if (set.kind != SetKind::text || set.isProtected || set.representations.empty()) continue;
            const auto& first = set.representations.front();
            if (first.mimeType.find("vtt") == std::string::npos ||
                !std::holds_alternative<Manifest::Whole>(first.addressing))
                continue;
            subtitles.push_back(
                subtitleTrack(set, first, static_cast<std::int64_t>(p), static_cast<std::int64_t>(subtitles.size())));
        }
    }

    // One accepted video track is enough for passthrough; the refused representations are then
    // dropped without mention.
    if (!videoTracks.empty()) {
        // A stream without audio sets may play silently, but one that has them needs at least one
        // playable track.
        if (!anyAudioSet || !playableAudio.empty()) {
            DASHPlan plan{DASHPlan::Kind::passthrough, videoTracks, passthroughSummary(videoTracks)};
            plan.tracks.insert(plan.tracks.end(), playableAudio.begin(), playableAudio.end());
            plan.tracks.insert(plan.tracks.end(), subtitles.begin(), subtitles.end());
            co_return plan;
        }
        // An unprotected set would have left either a playable track or a name, so what remains is
        // protected audio.
        if (unplayableNames.empty())
            co_return refuse("This stream's audio is protected (DRM): only its own app can play it.");
        std::string names;
        for (std::size_t i = 0; i < unplayableNames.size(); ++i) names += (i ? ", " : "") + unplayableNames[i];
        co_return refuse("The video plays on the Apple TV, but its audio (" + names + ") doesn't.");
    }

    std::vector<Manifest::Representation> refusedRepresentations;
    for (const auto& entry : refused) refusedRepresentations.push_back(entry.representation);
    if (const auto best = preferredRepresentation(refusedRepresentations)) {
        // `best` is a copy of an entry in this same list, so the search finds one and `entry` can
        // be dereferenced.
        const auto entry = std::find_if(refused.begin(), refused.end(),
                                        [&](const RefusedEntry& e) { return e.representation.id == best->id; });
        if (!manifest.isLive) {
            DASHPlan plan{DASHPlan::Kind::transcode, {transcodeVideoTrack(*best, entry->set)}, entry->reason};
            // Families that can't pass through are included too, unlike in the passthrough plan.
            for (auto track : allAudio) {
                track.group = "aud";
                plan.tracks.push_back(std::move(track));
            }
            co_return plan;
        }
        co_return refuse("Live DASH in " + codecDisplayName(videoCodecName(best->codecFamily())) +
                         " can't be converted: " + entry->reason);
    }
    const bool anyVideoSet =
        std::any_of(period.sets.begin(), period.sets.end(), [](const auto& set) { return set.kind == SetKind::video; });
    // Needs a period with no video set at all: when video exists but fails, the stream is refused
    // rather than reduced to its sound.
    if (!anyVideoSet && !playableAudio.empty())
        co_return DASHPlan{DASHPlan::Kind::passthrough, playableAudio, "Audio only"};
    // Protection is reported ahead of the collected reasons, even when some other set failed for
    // another cause.
    if (protectedContent) co_return refuse("This stream is protected (DRM): only its own app can play it.");
    co_return refuse(reasons.empty() ? "This DASH stream has nothing the Apple TV can play." : reasons.front());
}

void to_json(nlohmann::json& json, const DASHPlan& plan) {
    json = {{"plan", rawValue(plan.kind)}, {"text", plan.text}, {"tracks", plan.tracks}};
}

}  // namespace velmora
