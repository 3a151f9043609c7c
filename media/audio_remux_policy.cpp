/*
 * Chooses what happens to an audio track from its codec name alone, and converts plans to and from
 * their names. The choice is a walk down a fixed table in which the first matching row wins, with
 * E-AC-3 as the fallback.
 */
#include "media/audio_remux_policy.h"

#include <nlohmann/json.hpp>

#include "base/ascii_case.h"
#include "base/raw_value_table.h"

namespace velmora {
namespace {

// The names stand in the order of the enum's cases; keep the two in step when adding a plan.
constexpr RawValueTable<PathBAudioPlan, 4> planNames{
    {"passthrough", "reencodeEAC3", "reencodeFLAC", "objectAudioAPAC"}};

}  // namespace

std::string_view rawValue(PathBAudioPlan plan) { return planNames.name(plan); }
void to_json(nlohmann::json& json, PathBAudioPlan plan) { planNames.write(json, plan); }
void from_json(const nlohmann::json& json, PathBAudioPlan& plan) { planNames.read(json, plan); }

}  // namespace velmora

namespace velmora::AudioRemuxPolicy {
namespace {

// "pcm_" takes in "pcm_s16le", while "aac" matches only "aac" and not "aac_latm". The test for
// empty comes first because back() on an empty string is undefined.
bool entryMatches(const std::string& entry, const std::string& codec) {
    if (!entry.empty() && entry.back() == '_') return codec.starts_with(entry);
    return codec == entry;
}

}  // namespace

const std::vector<Row>& audioPolicyRows() {
    using enum PathBAudioPlan;
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::vector<Row> rows{
        {{"eac3"},
         "listed; Dolby Atmos as E-AC-3 JOC",
         passthrough,
         "Atmos kept: CHANNELS=\"16/JOC\" and the dec3 Atmos flag (EAC3Atmos)."},
        {{"ac3"}, "listed", passthrough, ""},
        {{"aac"},
         "listed (AAC-LC, HE-AAC v1)",
         passthrough,
         "Only AAC-LC or HE-AAC with channel configuration 1\u20137 (`aacCopies`); a layout given by a program "
         "config element, AAC Main / LTP / SSR / LD and the rest are re-encoded. ADTS gets an AudioSpecificConfig."},
        {{"alac"}, "listed", passthrough, ""},
        {{"truehd", "mlp"},
         "not listed",
         reencodeFLAC,
         "Its 7.1 bed, lossless. TrueHD Atmos keeps its objects as APAC 7.1.4 where `objectAudio` allows "
         "(tvOS 26 and later, the setting on), and loses them otherwise."},
        {{"dts", "dca"},
         "not listed",
         reencodeEAC3,
         "DTS-HD MA (lossless, also with DTS:X) becomes FLAC (`dtsLossless`); the core alone, ES, 96/24, HRA and "
         "Express become E-AC-3."},
        {{"flac"}, "listed", reencodeFLAC, "Re-encoded at 48 kHz, up to 7.1; the file's own FLAC isn't copied yet."},
        {{"mp3"}, "listed", reencodeEAC3, "Not carried in our fMP4 yet."},
        {{"opus", "vorbis"}, "not listed", reencodeEAC3, ""},
        {{"pcm_"}, "listed (WAV / AIFF)", reencodeFLAC, "Re-encoded at 48 kHz, up to 7.1."},
    };
    return rows;
}

// Entries are lower-case, so the name is lowered first: "DTS" finds the "dts" row and gives
// reencodeEAC3. The row's note plays no part, nor does the track's profile.
PathBAudioPlan pathBAudioPlan(const AudioTrackFacts& track) {
    const std::string codec = asciiLowercased(track.codecName);
    for (const Row& row : audioPolicyRows())
        for (const std::string& entry : row.codecs)
            if (entryMatches(entry, codec)) return row.plan;
    return PathBAudioPlan::reencodeEAC3;
}

}  // namespace velmora::AudioRemuxPolicy
