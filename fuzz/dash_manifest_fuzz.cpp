// The DASH manifest parser, the segment lists of every representation at a
// fixed time and the relay's playlist writers over what they give.
// fuzz-sources: streams/dash_manifest.cpp streams/dash_segments.cpp streams/dash_playlists.cpp
// fuzz-sources: streams/dash_url.cpp streams/dash_text.cpp streams/iso8601.cpp base/decimal_integer.cpp
// fuzz-sources: base/split_text.cpp
// fuzz-libraries: pugixml::pugixml Boost::url

#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_require.h"
#include "streams/dash_playlists.h"
#include "streams/dash_segments.h"

// Takes one input from parsing through to playlist writing. A DASHManifest::Failure is an accepted
// answer to bad input; another exception type or a broken require ends the run, which is how a
// finding shows.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    DASHManifest manifest;
    try {
        manifest = parseManifest(text, "https://cdn.example/live/manifest.mpd");
    } catch (const DASHManifest::Failure&) {
        return 0;
    }
    // A manifest that parses has at least one period. Its sets may still be empty, so the track
    // list can reach the master playlist with nothing in it.
    require(!manifest.periods.empty());

    // A few representations per input keep one run short; each may list 100,000 segments.
    int budget = 8;
    std::vector<DASHTrack> tracks;
    for (const auto& period : manifest.periods) {
        for (const auto& set : period.sets) {
            require(!set.representations.empty());
            for (const auto& representation : set.representations) {
                DASHTrack track;
                // The count before the push gives both values: the fifth track gets index 4 and
                // kind 4 % 3 = 1, so kinds rotate whatever the manifest says.
                track.kind = static_cast<DASHTrack::Kind>(tracks.size() % 3);
                track.index = static_cast<std::int64_t>(tracks.size());
                track.codecs = representation.codecs;
                track.bandwidth = representation.bandwidth;
                track.width = representation.width;
                track.height = representation.height;
                track.frameRate = representation.frameRate;
                track.name = set.label.value_or("");
                track.language = set.language;
                track.group = set.id;
                tracks.push_back(track);
                // The track is already stored here, so representations past the eighth skip only
                // the segment work and still appear in the master playlist.
                if (budget-- <= 0) continue;

                ResolvedSegments resolved;
                try {
                    // The constant time makes a live manifest resolve alike on every run, so a
                    // kept input replays the same way.
                    resolved = resolveSegments(manifest, representation, period, 1.7e9);
                } catch (const DASHManifest::Failure&) {
                    // One representation that can't be resolved doesn't end the input; the next is
                    // tried.
                    continue;
                }
                require(static_cast<std::int64_t>(resolved.segments.size()) <= maximumSegmentCount);
                std::vector<DASHMediaEntry> entries;
                for (const auto& segment : resolved.segments) {
                    if (segment.range) require(segment.range->first <= segment.range->last);
                    // entries.empty() is read before the push, so the last field is true for the
                    // first entry only.
                    entries.push_back(
                        {segment.url, segment.range, segment.duration,
                         resolved.initialization ? std::optional(resolved.initialization->url) : std::nullopt,
                         resolved.initialization ? resolved.initialization->range : std::nullopt, entries.empty()});
                }
                const auto playlist = dashMediaPlaylist(entries, 0, 1, manifest.isLive);
                // A playlist of just the header line passes both checks, so an empty segment list
                // is fine here.
                require(playlist.starts_with("#EXTM3U\n") && playlist.ends_with("\n"));
            }
        }
    }
    const auto master = dashMasterPlaylist(manifest.url, tracks, "p/");
    require(master.starts_with("#EXTM3U\n") && master.ends_with("\n"));
    return 0;
}
