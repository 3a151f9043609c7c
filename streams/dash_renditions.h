#pragma once

// Rules that turn DASH representations into HLS renditions: the facts of a
// representation judged on another one's probe, audio grouping, languages
// and names, and the final numbering of a rendition list. Pure.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/video_facts.h"
#include "streams/dash_manifest.h"
#include "streams/dash_playlists.h"

namespace velmora {

// `probed` with the representation's own size, frame rate and bit rate; a
// changed size recomputes the Dolby Vision level.
VideoFacts representationFacts(const VideoFacts& probed, const DASHManifest::Representation& representation);

// Representations by audio family ("eac3", "aac", ...), in input order within
// a family; the map's order is the families' text order.
std::map<std::string, std::vector<DASHManifest::Representation>> groupByAudioFamily(
    const std::vector<DASHManifest::Representation>& representations);

// The language code of a tag ("en-US" → "en"); the tag when it has none.
std::string normalizedLanguage(std::string_view tag);

// The English name of a language tag, capitalized word by word ("de" →
// "German"); the tag when English has no name; nothing for none, "" or "und".
std::optional<std::string> languageDisplayName(const std::optional<std::string>& tag);

// The audio rendition of representation `representation` chosen for `family`
// of `set`, which sits at `setIndex` in its period.
DASHTrack makeAudioTrack(const DASHManifest::Representation& representation, const DASHManifest::AdaptationSet& set,
                         std::int64_t setIndex, std::string_view family);

// HLS's BANDWIDTH (the peak segment bit rate) and AVERAGE-BANDWIDTH of a
// representation. Where every segment's size and length are known (a segment
// index, byte ranges) both are measured from them. Else the peak is the
// manifest's bandwidth with a margin, and the average is unknown: see
// `bandwidthMargin`.
struct HLSBandwidths {
    std::int64_t peak = 0;
    std::optional<std::int64_t> average;
};
HLSBandwidths hlsBandwidths(const DASHManifest::Representation& representation);

// Numbers the tracks in order, makes names unique within each group
// ("English Stereo (2)") and gives each group without a default its first
// track as default.
std::vector<DASHTrack> uniqueTrackNames(std::vector<DASHTrack> tracks);

}  // namespace velmora
