/*
 * Derives, from parsed manifest representations, the video facts, audio tracks and bandwidth
 * figures that an HLS playlist is described with. An audio representation and its set are turned
 * into one track here, with its language tag, display name, group and peak and average rate filled
 * in. Such a track is judged alone, so its index, name clashes and a missing group default are
 * settled afterwards, in a pass over the complete list. The functions share no state and return
 * new values. Missing or unusable manifest data leads to fallbacks rather than errors.
 */
#include "streams/dash_renditions.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <variant>

#include "streams/dash_text.h"

namespace velmora {
namespace {

std::string utf8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

// The English name of a tag, or the tag itself when English has none.
std::string englishName(const std::string& tag) {
    const icu::Locale locale(tag.c_str());
    const std::string language = locale.getLanguage();
    icu::UnicodeString languageName;
    locale.getDisplayLanguage(icu::Locale::getEnglish(), languageName);
    // ICU echoes the code when it knows no name for it.
    if (language.empty() || utf8(languageName) == language) return tag;
    // The full display name keeps the region, so "pt-BR" becomes "Portuguese (Brazil)", where the
    // language name checked above is only "Portuguese".
    icu::UnicodeString name;
    locale.getDisplayName(icu::Locale::getEnglish(), name);
    name.toTitle(nullptr, icu::Locale::getEnglish());
    return utf8(name);
}

}  // namespace

// Overlays what the manifest declares on the probed facts: absent sizes and an absent or
// non-positive frame rate keep the probed value, while the bit rate is taken from the manifest in
// every case.
VideoFacts representationFacts(const VideoFacts& probed, const DASHManifest::Representation& representation) {
    VideoFacts facts = probed;
    facts.width = representation.width.value_or(probed.width);
    facts.height = representation.height.value_or(probed.height);
    if (representation.frameRate && *representation.frameRate > 0) facts.fps = *representation.frameRate;
    facts.bitRate = representation.bandwidth;
    const bool sizeChanged =
        facts.width != probed.width || (representation.height && *representation.height != probed.height);
    // Runs after width, height and fps are final, because the level is computed from all three; at
    // an unchanged size the probed level stays.
    if (sizeChanged && facts.dolbyVision)
        facts.dolbyVision->level = dolbyVisionLevel(facts.width, facts.height, facts.fps);
    return facts;
}

// Groups come out sorted by family name, and within a group the input order is kept.
std::map<std::string, std::vector<DASHManifest::Representation>> groupByAudioFamily(
    const std::vector<DASHManifest::Representation>& representations) {
    std::map<std::string, std::vector<DASHManifest::Representation>> groups;
    for (const auto& representation : representations)
        groups[audioCodecFamily(representation.codecs)].push_back(representation);
    return groups;
}

// Reduces a tag to its language part, "pt-BR" to "pt"; a tag in which ICU finds no language is
// returned unchanged.
std::string normalizedLanguage(std::string_view tag) {
    // The copy is needed because a string_view need not end in a null character, which `Locale`
    // expects.
    const icu::Locale locale(std::string(tag).c_str());
    const std::string language = locale.getLanguage();
    return language.empty() || locale.isBogus() ? std::string(tag) : language;
}

std::optional<std::string> languageDisplayName(const std::optional<std::string>& tag) {
    if (!tag || tag->empty() || *tag == "und") return std::nullopt;
    return englishName(*tag);
}

// A set's label is used as the name as it stands; otherwise the name is language plus channel
// word, so "en" with 6 channels gives "English 5.1". The index stays unset until
// `uniqueTrackNames`.
DASHTrack makeAudioTrack(const DASHManifest::Representation& representation, const DASHManifest::AdaptationSet& set,
                         std::int64_t setIndex, std::string_view family) {
    std::string word;
    std::string channels;
    if (set.isAtmos) {
        word = "Atmos";
        channels = family == "eac3"          ? "16/JOC"
                   : representation.channels ? std::to_string(*representation.channels)
                                             : "2";
    } else if (!representation.channels) {
        word = "Stereo";
        channels = "2";
    } else {
        const std::int64_t count = *representation.channels;
        channels = std::to_string(count);
        // Only the name is rounded to a familiar layout: 6 channels read "5.1" and 8 read "7.1",
        // while `channels` keeps the exact count.
        word = count >= 7 ? "7.1" : count >= 3 ? "5.1" : count == 1 ? "Mono" : "Stereo";
    }

    DASHTrack track;
    track.kind = DASHTrack::Kind::audio;
    track.setIndex = setIndex;
    track.representationID = representation.id;
    track.sourceFamily = representation.codecFamily();
    track.codecs = hlsAudioCodecs(representation.codecs);
    const auto bandwidths = hlsBandwidths(representation);
    track.bandwidth = bandwidths.peak;
    track.averageBandwidth = bandwidths.average;
    if (set.language) {
        track.language = normalizedLanguage(*set.language);
        if (set.label) {
            track.name = *set.label;
        } else {
            const bool unnamed = set.language->empty() || *set.language == "und";
            track.name = (unnamed ? std::string("Audio") : englishName(*set.language)) + " " + word;
        }
    } else {
        track.name = set.label ? *set.label : "Audio " + word;
    }
    track.channels = channels;
    track.isDefault = std::find(set.roles.begin(), set.roles.end(), "main") != set.roles.end();
    // Reads `track.codecs`, so it must follow that assignment; with no usable piece the group is
    // "aud-a".
    const std::string piece = firstNonEmptyPiece(track.codecs, '.');
    track.group = "aud-" + (piece.empty() ? std::string("a") : piece);
    return track;
}

// DASH's bandwidth is that of a channel which delivers the stream after
// minBufferTime of buffering, so single segments may run above it; HLS's
// BANDWIDTH is the peak segment rate, and a player that takes it too low
// picks a variant it cannot hold. A quarter more covers the usual spread of
// encoders that packagers declare (an audit measured 11 % above).
constexpr double bandwidthMargin = 1.25;

// Measures the rates from segment byte ranges if every segment has a valid range and duration; one
// gap drops the whole measurement for the declared bandwidth plus margin, without an average. Two
// 4 s segments of 500,000 and 750,000 bytes give a peak of 1,500,000 and an average of 1,250,000
// bits per second.
HLSBandwidths hlsBandwidths(const DASHManifest::Representation& representation) {
    const HLSBandwidths declared{static_cast<std::int64_t>(static_cast<double>(representation.bandwidth) *
                                                           bandwidthMargin),
                                 std::nullopt};
    const auto* list = std::get_if<DASHManifest::SegmentList>(&representation.addressing);
    if (!list || list->segments.empty() || list->timescale <= 0) return declared;
    double peak = 0, bits = 0, seconds = 0;
    for (std::size_t i = 0; i < list->segments.size(); ++i) {
        const auto& range = list->segments[i].range;
        std::optional<std::int64_t> ticks = list->duration;
        // A segment's own duration overrides the common one, which still serves segments past the
        // end of `durations`.
        if (list->durations && i < list->durations->size()) ticks = (*list->durations)[i];
        if (!range || !ticks || *ticks <= 0 || range->last < range->first) return declared;
        // Both ends of the range are inclusive, hence the 1 added.
        const double segmentBits = 8.0 * static_cast<double>(range->last - range->first + 1);
        const double segmentSeconds = static_cast<double>(*ticks) / static_cast<double>(list->timescale);
        peak = std::max(peak, segmentBits / segmentSeconds);
        bits += segmentBits;
        seconds += segmentSeconds;
    }
    // `seconds` is above zero here, since the list is not empty and each duration and the
    // timescale were checked. Rounding up avoids understating a rate.
    return {static_cast<std::int64_t>(std::ceil(peak)), static_cast<std::int64_t>(std::ceil(bits / seconds))};
}

// Sets each index to the list position, so the order must be final before the call. Names are
// compared within a group only, and tracks without a group count as one group together.
std::vector<DASHTrack> uniqueTrackNames(std::vector<DASHTrack> tracks) {
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        auto& track = tracks[i];
        track.index = static_cast<std::int64_t>(i);
        bool duplicate = false;
        std::int64_t startingWith = 0;
        for (std::size_t j = 0; j < i; ++j) {
            if (tracks[j].group != track.group) continue;
            duplicate = duplicate || tracks[j].name == track.name;
            // Counting by prefix includes earlier tracks already renamed: three tracks called
            // "English Stereo" become "English Stereo", "English Stereo (2)" and "English Stereo
            // (3)".
            if (tracks[j].name.starts_with(track.name)) ++startingWith;
        }
        if (duplicate) track.name += " (" + std::to_string(startingWith + 1) + ")";
    }
    // Collected over the whole list first, so that a default further down keeps an earlier track
    // of its group from being promoted.
    std::vector<std::string> groupsWithDefault;
    for (const auto& track : tracks) {
        if (track.group && track.isDefault) groupsWithDefault.push_back(*track.group);
    }
    for (auto& track : tracks) {
        if (!track.group) continue;
        if (std::find(groupsWithDefault.begin(), groupsWithDefault.end(), *track.group) != groupsWithDefault.end())
            continue;
        track.isDefault = true;
        // Recording the group at once limits the promotion to its first track.
        groupsWithDefault.push_back(*track.group);
    }
    return tracks;
}

}  // namespace velmora
