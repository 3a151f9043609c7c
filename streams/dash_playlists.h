#pragma once

// The HLS view of a relayed DASH stream: its renditions (`DASHTrack`), the
// entries of a media playlist (`DASHMediaEntry`), the two playlist writers
// and the small naming rules the plan shares with them. Pure; nothing fails.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "streams/dash_manifest.h"

namespace velmora {

struct DASHTrack {
    enum class Kind { video, audio, subtitles };  // raw values "v", "a", "t"

    Kind kind = Kind::video;
    std::int64_t index = 0;     // the number in the track's name
    std::int64_t setIndex = 0;  // adaptation set position in the reference period
    std::string representationID;
    std::string sourceFamily;  // codec family of the representation ("hvc1")
    std::string codecs;        // announced in CODECS
    std::optional<std::string> supplementalCodecs;
    // The peak segment bit rate (HLS BANDWIDTH); see `hlsBandwidths`.
    std::int64_t bandwidth = 0;
    std::optional<std::int64_t> averageBandwidth;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::optional<double> frameRate;
    std::optional<std::string> videoRange;  // "SDR", "PQ", "HLG"
    std::optional<std::string> language;
    std::string name;
    std::optional<std::string> channels;
    bool isDefault = false;
    std::optional<std::string> group;
    std::optional<std::string> retagTo;  // sample entry the init segment is renamed to
    std::string summary;

    bool operator==(const DASHTrack&) const = default;
};

std::string_view rawValue(DASHTrack::Kind kind);
std::optional<DASHTrack::Kind> trackKindFromRawValue(std::string_view raw);

// One segment of a media playlist with the initialization segment that applies to it.
struct DASHMediaEntry {
    std::string uri;
    std::optional<DASHByteRange> range;
    double duration = 0;
    std::optional<std::string> mapURI;
    std::optional<DASHByteRange> mapRange;
    bool discontinuity = false;  // a new period starts here

    bool operator==(const DASHMediaEntry&) const = default;
};

// The kind's letter and the index: "v0", "a1", "t0".
std::string trackName(const DASHTrack& track);

// The master playlist; every playlist URI is `uriPrefix` + track name + ".m3u8".
std::string dashMasterPlaylist(std::string_view title, const std::vector<DASHTrack>& tracks,
                               std::string_view uriPrefix);

// A media playlist; a live one has no playlist type and no end.
std::string dashMediaPlaylist(const std::vector<DASHMediaEntry>& entries, std::int64_t mediaSequence,
                              std::int64_t discontinuitySequence, bool live);

// "avc1"/"avc3" → "avc", "hvc1"/"hev1" → "hevc", "dvh1"/"dvhe" → "dv", else the lower-cased code.
std::string sampleEntryFamily(std::string_view code);
// The audio family of a codecs text: "ec-3" → "eac3", "mp4a.40.2" → "aac", ...
std::string audioCodecFamily(std::string_view codecs);
// The CODECS value of an audio rendition ("ac-3", "ec-3", "mp4a" → "mp4a.40.2").
std::string hlsAudioCodecs(std::string_view codecs);
// The decoder name of a video sample entry ("hev1" → "hevc"); unknown codes unchanged.
std::string videoCodecName(std::string_view code);
// The readable name of an audio family ("eac3" → "Dolby Digital Plus"); unknown ones upper-cased.
std::string audioDisplayName(std::string_view family);

// JSON forms: keys are the field names, absent optionals left out, the kind
// as its letter and ranges as [first, last].
void to_json(nlohmann::json& json, const DASHTrack& track);
void from_json(const nlohmann::json& json, DASHTrack& track);
void to_json(nlohmann::json& json, const DASHMediaEntry& entry);
void from_json(const nlohmann::json& json, DASHMediaEntry& entry);

}  // namespace velmora
