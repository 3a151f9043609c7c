/*
 * Writes the HLS text that a player reads for relayed DASH tracks, and sorts codec strings into
 * the families and names used for them. The master playlist lists audio and subtitle renditions,
 * then the variants that refer to them by group; a media playlist turns one track's segment
 * entries into tags. The two meet in `trackName`, which builds each playlist address from a
 * track's kind and index, so that pair must be unique within a plan. The JSON functions carry
 * tracks and entries in and out.
 */
#include "streams/dash_playlists.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "base/ascii_case.h"
#include "base/json_fields.h"
#include "streams/dash_text.h"

namespace velmora {
namespace {

using Kind = DASHTrack::Kind;

// A double quote would end the quoted attribute and a line feed would end the tag line, so each is
// swapped for a harmless character: The "Best" becomes The 'Best'.
std::string escapedName(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c == '"') c = '\'';
        if (c == '\n') c = ' ';
    }
    return result;
}

// Does no escaping itself; titles and names go through `escapedName` first.
std::string quotedText(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Fixed decimals with a decimal point whatever the locale.
std::string fixed(double value, int decimals) {
    // The largest double has 309 digits before the point, so with a sign, the point and the six
    // decimals used here it still fits. 29.97 with three decimals gives "29.970". An infinite
    // value is no error and would print as "inf", which is why segment lengths are tested before
    // the call.
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

// HLS writes a length and an offset, while the range holds two inclusive ends, hence the added 1:
// {100, 149} gives "50@100".
std::string rangeText(const DASHByteRange& range) {
    return std::to_string(range.last - range.first + 1) + "@" + std::to_string(range.first);
}

// One tag line from its attributes, joined by commas.
struct TagLine {
    // The tag passed in already ends with its colon, so the first attribute must not be preceded
    // by a comma.
    std::string text;
    bool first = true;
    explicit TagLine(std::string_view tag) : text(tag) {}
    // The value is written as it is given, so the caller quotes it where HLS wants a quoted
    // string. Returning the line itself allows the calls to be chained.
    TagLine& add(std::string_view name, std::string_view value) {
        text += first ? "" : ",";
        first = false;
        text.append(name).append("=").append(value);
        return *this;
    }
};

std::string join(const std::vector<std::string>& texts, std::string_view separator) {
    std::string result;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) result += separator;
        result += texts[i];
    }
    return result;
}

// The last line gets its line break too.
std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text.append(line).append("\n");
    return text;
}

}  // namespace

// These letters appear both in playlist addresses, through `trackName`, and in the JSON "kind", so
// changing one changes both forms.
std::string_view rawValue(DASHTrack::Kind kind) {
    switch (kind) {
        case Kind::video:
            return "v";
        case Kind::audio:
            return "a";
        case Kind::subtitles:
            return "t";
    }
    return "v";
}

// Searches through `rawValue`, which keeps the two directions in step. The match is exact, so "V"
// gives nothing.
std::optional<DASHTrack::Kind> trackKindFromRawValue(std::string_view raw) {
    for (Kind kind : {Kind::video, Kind::audio, Kind::subtitles}) {
        if (rawValue(kind) == raw) return kind;
    }
    return std::nullopt;
}

// The first video track is "v0" and the second audio track "a1".
std::string trackName(const DASHTrack& track) {
    return std::string(rawValue(track.kind)) + std::to_string(track.index);
}

// The number of variants is the number of audio groups times the number of videos: two groups and
// three videos give six. Without video there is one variant for each group that has members.
std::string dashMasterPlaylist(std::string_view title, const std::vector<DASHTrack>& tracks,
                               std::string_view uriPrefix) {
    std::vector<std::string> lines = {
        "#EXTM3U", "#EXT-X-VERSION:7", "#EXT-X-INDEPENDENT-SEGMENTS",
        "#EXT-X-SESSION-DATA:DATA-ID=\"com.apple.hls.title\",VALUE=" + quotedText(escapedName(title))};
    auto playlistURI = [&](const DASHTrack& track) { return std::string(uriPrefix) + trackName(track) + ".m3u8"; };

    for (const auto& track : tracks) {
        if (track.kind != Kind::audio) continue;
        TagLine line("#EXT-X-MEDIA:");
        line.add("TYPE", "AUDIO")
            .add("GROUP-ID", quotedText(track.group.value_or("aud")))
            .add("NAME", quotedText(escapedName(track.name)))
            .add("DEFAULT", track.isDefault ? "YES" : "NO")
            .add("AUTOSELECT", "YES");
        if (track.language) line.add("LANGUAGE", quotedText(*track.language));
        if (track.channels) line.add("CHANNELS", quotedText(*track.channels));
        line.add("URI", quotedText(playlistURI(track)));
        lines.push_back(std::move(line.text));
    }
    // Remembered so that variants name the "subs" group only when a rendition declares it.
    bool hasSubtitles = false;
    for (const auto& track : tracks) {
        if (track.kind != Kind::subtitles) continue;
        hasSubtitles = true;
        TagLine line("#EXT-X-MEDIA:");
        line.add("TYPE", "SUBTITLES")
            .add("GROUP-ID", quotedText("subs"))
            .add("NAME", quotedText(escapedName(track.name)))
            .add("DEFAULT", "NO")
            .add("AUTOSELECT", "YES");
        if (track.language) line.add("LANGUAGE", quotedText(*track.language));
        line.add("URI", quotedText(playlistURI(track)));
        lines.push_back(std::move(line.text));
    }

    // These pointers lead into `tracks`, which stays unchanged for the whole call; sorting them
    // leaves the caller's order alone.
    std::vector<const DASHTrack*> videos;
    std::vector<std::optional<std::string>> groups;
    for (const auto& track : tracks) {
        if (track.kind == Kind::video) videos.push_back(&track);
        // Each group is noted once, in order of first appearance, and that order carries over to
        // the variants.
        if (track.kind == Kind::audio && track.group &&
            std::find(groups.begin(), groups.end(), track.group) == groups.end())
            groups.push_back(track.group);
    }
    // Variants run from the lowest to the highest bandwidth, and equal ones keep the order of
    // their tracks.
    std::stable_sort(videos.begin(), videos.end(),
                     [](const DASHTrack* a, const DASHTrack* b) { return a->bandwidth < b->bandwidth; });
    // Without any grouped audio there is one pass over the ungrouped tracks.
    if (groups.empty()) groups.push_back(std::nullopt);

    for (const auto& group : groups) {
        std::vector<const DASHTrack*> members;
        std::int64_t audioBandwidth = 0;
        // Known only when every member's is.
        std::optional<std::int64_t> audioAverage = 0;
        std::vector<std::string> audioCodecs;
        for (const auto& track : tracks) {
            // Two empty optionals compare equal, so the pass without a group picks up exactly the
            // audio tracks that have none.
            if (track.kind != Kind::audio || track.group != group) continue;
            members.push_back(&track);
            // One rendition of a group plays at a time, so the largest counts and not the sum:
            // 128000 and 256000 add 256000 to each variant.
            audioBandwidth = std::max(audioBandwidth, track.bandwidth);
            // Once a member lacks an average, the result stays empty for the rest of the loop.
            // With no audio members it stays 0, so a video's own average is still written.
            audioAverage = audioAverage && track.averageBandwidth
                               ? std::optional(std::max(*audioAverage, *track.averageBandwidth))
                               : std::nullopt;
            // A codec shared by several members is listed once in CODECS.
            if (std::find(audioCodecs.begin(), audioCodecs.end(), track.codecs) == audioCodecs.end())
                audioCodecs.push_back(track.codecs);
        }
        // Without video the group's sound is the variant itself, and it points at the first
        // member's playlist.
        if (videos.empty()) {
            if (members.empty()) continue;
            TagLine line("#EXT-X-STREAM-INF:");
            line.add("BANDWIDTH", std::to_string(audioBandwidth));
            if (audioAverage) line.add("AVERAGE-BANDWIDTH", std::to_string(*audioAverage));
            line.add("CODECS", quotedText(join(audioCodecs, ",")));
            if (group) line.add("AUDIO", quotedText(*group));
            // The address has to be the very next line after its STREAM-INF tag, here and for the
            // video variants below.
            lines.push_back(std::move(line.text));
            lines.push_back(playlistURI(*members.front()));
            continue;
        }
        for (const DASHTrack* video : videos) {
            std::vector<std::string> codecs = {video->codecs};
            codecs.insert(codecs.end(), audioCodecs.begin(), audioCodecs.end());
            TagLine line("#EXT-X-STREAM-INF:");
            // A video of 5000000 with audio of 256000 is announced as 5256000.
            line.add("BANDWIDTH", std::to_string(video->bandwidth + audioBandwidth));
            // A sum with one part unknown would be too low, so the attribute is left out unless
            // both are known.
            if (video->averageBandwidth && audioAverage)
                line.add("AVERAGE-BANDWIDTH", std::to_string(*video->averageBandwidth + *audioAverage));
            line.add("CODECS", quotedText(join(codecs, ",")));
            if (video->supplementalCodecs) line.add("SUPPLEMENTAL-CODECS", quotedText(*video->supplementalCodecs));
            if (video->width && video->height)
                line.add("RESOLUTION", std::to_string(*video->width) + "x" + std::to_string(*video->height));
            if (video->frameRate) line.add("FRAME-RATE", fixed(*video->frameRate, 3));
            if (video->videoRange) line.add("VIDEO-RANGE", *video->videoRange);
            if (group) line.add("AUDIO", quotedText(*group));
            if (hasSubtitles) line.add("SUBTITLES", quotedText("subs"));
            line.add("CLOSED-CAPTIONS", "NONE");
            lines.push_back(std::move(line.text));
            lines.push_back(playlistURI(*video));
        }
    }
    return joinedLines(lines);
}

// A live playlist differs from a finished one in two places: it has neither the VOD type nor the
// end marker, so players keep reloading it. The caller supplies the sequence numbers, which are
// written as given.
std::string dashMediaPlaylist(const std::vector<DASHMediaEntry>& entries, std::int64_t mediaSequence,
                              std::int64_t discontinuitySequence, bool live) {
    double longest = 0;
    bool anyMap = false;
    for (const auto& entry : entries) {
        // A length that is not finite would give no target duration; it counts as none.
        if (std::isfinite(entry.duration)) longest = std::max(longest, entry.duration);
        anyMap = anyMap || entry.mapURI.has_value();
    }
    // Rounded up so that no segment is longer than the target: 6.006 gives 7. No entries, or only
    // zero lengths, give 1. The upper bound is needed because converting a double beyond the
    // 64-bit range is undefined behaviour.
    const double ceiling = std::ceil(longest);
    const std::int64_t target = ceiling >= 9.0e18 ? std::int64_t{9'000'000'000'000'000'000}
                                                  : std::max<std::int64_t>(1, static_cast<std::int64_t>(ceiling));

    std::string text = "#EXTM3U\n#EXT-X-VERSION:7\n";
    text += "#EXT-X-TARGETDURATION:" + std::to_string(target) + "\n";
    text += "#EXT-X-MEDIA-SEQUENCE:" + std::to_string(mediaSequence) + "\n";
    // HLS takes a missing tag as zero, so nothing is lost by leaving it out.
    if (discontinuitySequence > 0)
        text += "#EXT-X-DISCONTINUITY-SEQUENCE:" + std::to_string(discontinuitySequence) + "\n";
    if (!live) text += "#EXT-X-PLAYLIST-TYPE:VOD\n";
    if (anyMap) text += "#EXT-X-INDEPENDENT-SEGMENTS\n";

    // The map written last, as address and range together; it is empty until the first one is
    // written.
    std::optional<std::pair<std::string, std::optional<DASHByteRange>>> lastMap;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        // Nothing comes before the first entry, so its discontinuity has no boundary to mark.
        if (entry.discontinuity && i > 0) text += "#EXT-X-DISCONTINUITY\n";
        if (entry.mapURI) {
            // The range counts as well, because one file may hold several init segments at
            // different offsets.
            const bool changed = !lastMap || lastMap->first != *entry.mapURI || lastMap->second != entry.mapRange;
            // After a discontinuity the map is repeated even when it is the same.
            if (i == 0 || entry.discontinuity || changed) {
                text += "#EXT-X-MAP:URI=" + quotedText(*entry.mapURI);
                if (entry.mapRange) text += ",BYTERANGE=" + quotedText(rangeText(*entry.mapRange));
                text += "\n";
                lastMap.emplace(*entry.mapURI, entry.mapRange);
            }
        }
        // The tags of an entry must come before its address, since they apply to the segment that
        // follows. A length that is not finite is written as zero, in line with the target
        // duration above.
        text +=
            "#EXTINF:" + (std::isfinite(entry.duration) ? fixed(entry.duration, 6) : std::string("0.000000")) + ",\n";
        if (entry.range) text += "#EXT-X-BYTERANGE:" + rangeText(*entry.range) + "\n";
        text += entry.uri + "\n";
    }
    if (!live) text += "#EXT-X-ENDLIST\n";
    return text;
}

// Takes a bare sample entry, not a full codec string: "HEV1" gives "hevc", but "avc1.64001f" comes
// back unchanged. Dolby Vision is a family of its own here, while `videoCodecName` counts it as
// HEVC.
std::string sampleEntryFamily(std::string_view code) {
    std::string lower = asciiLowercased(code);
    if (lower == "avc1" || lower == "avc3") return "avc";
    if (lower == "hvc1" || lower == "hev1") return "hevc";
    if (lower == "dvh1" || lower == "dvhe") return "dv";
    return lower;
}

std::string audioCodecFamily(std::string_view codecs) {
    const std::string lower = asciiLowercased(codecs);
    // Must come before the prefix table, because "mp4a.40.34" is MP3 and would otherwise match the
    // "mp4a.40" prefix and count as AAC.
    if (lower == "mp4a.40.34" || lower == "mp4a.69" || lower == "mp4a.6b" || lower == "mp3") return "mp3";
    static const std::vector<std::pair<std::vector<std::string_view>, std::string_view>> prefixes = {
        {{"mp3"}, "mp3"},   {{"mp4a.40"}, "aac"}, {{"ac-3", "mp4a.a5"}, "ac3"}, {{"ec-3", "mp4a.a6"}, "eac3"},
        {{"opus"}, "opus"}, {{"flac"}, "flac"},   {{"alac"}, "alac"},           {{"vorbis"}, "vorbis"},
        {{"dts"}, "dts"},   {{"ac-4"}, "ac4"},    {{"mha", "mhm"}, "mpegh"},
    };
    // The first matching prefix decides, so "mp4a.40.2" gives "aac" and "mp4a.a6" gives "eac3".
    for (const auto& [starts, family] : prefixes) {
        for (const auto start : starts) {
            if (lower.starts_with(start)) return std::string(family);
        }
        // "mp4a" alone is AAC; it sits between the mp3 and ac3 rows.
        if (family == "aac" && lower == "mp4a") return "aac";
    }
    // An unlisted code is cut at the full stop, so "abcd.1" gives "abcd". When no piece is left,
    // the lower-cased text itself is returned.
    const std::string piece = firstNonEmptyPiece(lower, '.');
    return piece.empty() ? lower : piece;
}

// Rewrites the spellings that HLS names differently: "mp4a.a5" becomes "ac-3" and "mp4a.a6"
// becomes "ec-3". A bare "mp4a" lacks the object type, so it is announced as AAC-LC. Anything else
// keeps its text and case.
std::string hlsAudioCodecs(std::string_view codecs) {
    const std::string family = audioCodecFamily(codecs);
    if (family == "ac3") return "ac-3";
    if (family == "eac3") return "ec-3";
    if (family == "aac" && asciiLowercased(codecs) == "mp4a") return "mp4a.40.2";
    return std::string(codecs);
}

// An unknown code is returned in its original case, not lower-cased.
std::string videoCodecName(std::string_view code) {
    const std::string lower = asciiLowercased(code);
    if (lower == "avc1" || lower == "avc3") return "h264";
    if (lower == "hvc1" || lower == "hev1" || lower == "dvh1" || lower == "dvhe") return "hevc";
    if (lower == "vp09" || lower == "vp9") return "vp9";
    if (lower == "av01") return "av1";
    if (lower == "vp08" || lower == "vp8") return "vp8";
    return std::string(code);
}

std::string audioDisplayName(std::string_view family) {
    // The transparent comparison lets a string view be looked up without building a string first.
    static const std::map<std::string, std::string, std::less<>> names = {
        {"opus", "Opus"},         {"vorbis", "Vorbis"},
        {"flac", "FLAC"},         {"mp3", "MP3"},
        {"dts", "DTS"},           {"ac4", "AC-4"},
        {"mpegh", "MPEG-H"},      {"aac", "AAC"},
        {"ac3", "Dolby Digital"}, {"eac3", "Dolby Digital Plus"},
        {"alac", "ALAC"},
    };
    const auto found = names.find(family);
    // A family that isn't listed is shown in capitals, so "pcm" gives "PCM".
    return found != names.end() ? found->second : asciiUppercased(family);
}

// --- JSON ---

namespace {

// Tool input: a key that is absent keeps the field's default.
template <typename T>
void readIfPresent(const nlohmann::json& object, std::string_view key, T& out) {
    if (const auto* value = json_fields::presentMember(object, key)) json_fields::readValue(*value, out);
}

}  // namespace

// The fields in this first list are written even when they hold defaults; an optional is added
// only when it has a value.
void to_json(nlohmann::json& json, const DASHTrack& track) {
    json = {{"kind", rawValue(track.kind)},       {"index", track.index},
            {"setIndex", track.setIndex},         {"representationID", track.representationID},
            {"sourceFamily", track.sourceFamily}, {"codecs", track.codecs},
            {"bandwidth", track.bandwidth},       {"name", track.name},
            {"isDefault", track.isDefault},       {"summary", track.summary}};
    json_fields::writeOptional(json, "averageBandwidth", track.averageBandwidth);
    json_fields::writeOptional(json, "supplementalCodecs", track.supplementalCodecs);
    json_fields::writeOptional(json, "width", track.width);
    json_fields::writeOptional(json, "height", track.height);
    json_fields::writeOptional(json, "frameRate", track.frameRate);
    json_fields::writeOptional(json, "videoRange", track.videoRange);
    json_fields::writeOptional(json, "language", track.language);
    json_fields::writeOptional(json, "channels", track.channels);
    json_fields::writeOptional(json, "group", track.group);
    json_fields::writeOptional(json, "retagTo", track.retagTo);
}

// "kind" is the one key that must be there; the others fall back to the track's defaults.
void from_json(const nlohmann::json& json, DASHTrack& track) {
    std::string kind;
    json_fields::required(json, "kind", kind);
    const auto parsed = trackKindFromRawValue(kind);
    if (!parsed) throw JSONReadError("unknown track kind \"" + kind + "\"");
    // Clears what a reused object held before. It comes after the kind is checked, so an unknown
    // kind throws with the caller's track untouched.
    track = DASHTrack{};
    track.kind = *parsed;
    readIfPresent(json, "index", track.index);
    readIfPresent(json, "setIndex", track.setIndex);
    readIfPresent(json, "representationID", track.representationID);
    readIfPresent(json, "sourceFamily", track.sourceFamily);
    readIfPresent(json, "codecs", track.codecs);
    readIfPresent(json, "bandwidth", track.bandwidth);
    readIfPresent(json, "name", track.name);
    readIfPresent(json, "isDefault", track.isDefault);
    readIfPresent(json, "summary", track.summary);
    json_fields::optional(json, "averageBandwidth", track.averageBandwidth);
    json_fields::optional(json, "supplementalCodecs", track.supplementalCodecs);
    json_fields::optional(json, "width", track.width);
    json_fields::optional(json, "height", track.height);
    json_fields::optional(json, "frameRate", track.frameRate);
    json_fields::optional(json, "videoRange", track.videoRange);
    json_fields::optional(json, "language", track.language);
    json_fields::optional(json, "channels", track.channels);
    json_fields::optional(json, "group", track.group);
    json_fields::optional(json, "retagTo", track.retagTo);
}

void to_json(nlohmann::json& json, const DASHMediaEntry& entry) {
    json = {{"uri", entry.uri}, {"duration", entry.duration}, {"discontinuity", entry.discontinuity}};
    json_fields::writeOptional(json, "range", entry.range);
    json_fields::writeOptional(json, "mapURI", entry.mapURI);
    json_fields::writeOptional(json, "mapRange", entry.mapRange);
}

// Here the entry is cleared first, so a failed read leaves it partly filled. An entry needs its
// address and length; the rest may be absent.
void from_json(const nlohmann::json& json, DASHMediaEntry& entry) {
    entry = DASHMediaEntry{};
    json_fields::required(json, "uri", entry.uri);
    json_fields::required(json, "duration", entry.duration);
    readIfPresent(json, "discontinuity", entry.discontinuity);
    json_fields::optional(json, "range", entry.range);
    json_fields::optional(json, "mapURI", entry.mapURI);
    json_fields::optional(json, "mapRange", entry.mapRange);
}

}  // namespace velmora
