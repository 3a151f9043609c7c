/*
 * Gives rules and presentations their text form and reads it back, for direct calls and for JSON.
 * Two constant tables hold the strings, and the lookups and JSON functions all go through them.
 * Reading JSON throws on an unknown text, while the plain lookups return an empty optional.
 */
#include "media/rule.h"

#include <nlohmann/json.hpp>

#include <utility>

#include "base/raw_value_table.h"

namespace velmora {

namespace {

using nlohmann::json;

// Matched to RuleID by position only. Swapping two entries would still compile, but rules would be
// written under each other's names.
constexpr RawValueTable<RuleID, ruleCount> ruleNames{{
    "non_mp4_container",
    "over_ceiling",
    "av1_any",
    "av2",
    "vp9_any",
    "vp8",
    "vvc",
    "evc",
    "lcevc",
    "apv",
    "prores",
    "mpeg2_vc1_and_studio",
    "mpeg4_part2_in_cap",
    "mpeg4_part2_outside_cap",
    "hevc_outside_main",
    "h264_outside_8bit_420",
    "h264_pq_or_hlg",
    "dv_fourcc_without_record",
    "p5_dvh1",
    "p5_other_fourcc",
    "p5_dvhe",
    "p8_ccid1_hvc1",
    "p8_ccid1_hev1",
    "p8_ccid4_hvc1",
    "p8_ccid4_hev1",
    "p8_dv_fourcc",
    "hevc_8bit_pq_or_hlg",
    "hdr10plus",
    "hdr10plus_hev1",
    "hdr10",
    "hdr10_hev1",
    "hlg",
    "hlg_hev1",
    "sdr_hev1",
    "avc3_to_avc1",
    "sdr_hevc_or_avc",
    "p7",
    "p9_avc1",
    "p9_other_fourcc",
    "p10",
    "p20",
    "p8_ccid2_hvc1",
    "p8_ccid2_other_fourcc",
    "legacy",
    "other_video_codec",
}};

// These sentences are also the JSON values, so rewording one makes JSON written with the old
// wording unreadable.
constexpr RawValueTable<PlaysAs, 8> playsAsSentences{{
    "Dolby Vision (Profile 5)",
    "HDR10, with Dolby Vision 8.1 metadata on tvOS 17+",
    "HLG",
    "HDR10",
    "HDR10+ on the 3rd generation, HDR10 (static) on the 2nd",
    "SDR",
    "SDR only (the Dolby Vision layer is not used)",
    "MPEG-4 Part 2 Simple profile (SD)",
}};

// A rule added to the enumeration needs its name here.
static_assert(std::size_t(RuleID::other_video_codec) + 1 == ruleCount);

}  // namespace

std::string_view rawValue(RuleID id) { return ruleNames.name(id); }

std::optional<RuleID> ruleIDFromRawValue(std::string_view raw) { return ruleNames.find(raw); }

const std::array<RuleID, ruleCount>& allRuleIDs() {
    // Casts 0 to 44 in turn, which works because the enumerators have no explicit values and so
    // run without gaps. Index 18, for instance, becomes `p5_dvh1`.
    static constexpr std::array<RuleID, ruleCount> ids = [] {
        std::array<RuleID, ruleCount> list{};
        for (std::size_t index = 0; index < ruleCount; ++index) list[index] = static_cast<RuleID>(index);
        return list;
    }();
    return ids;
}

std::string_view rawValue(PlaysAs playsAs) { return playsAsSentences.name(playsAs); }

std::optional<PlaysAs> playsAsFromRawValue(std::string_view raw) { return playsAsSentences.find(raw); }

void to_json(json& out, RuleID id) { out = std::string(rawValue(id)); }

void from_json(const json& in, RuleID& id) {
    const auto value = ruleIDFromRawValue(in.get<std::string>());
    // get() itself throws when the value isn't a string; this covers strings that name no rule.
    // `id` is assigned only after the check, so it keeps its value on failure.
    if (!value) throw json::type_error::create(302, "unknown rule \"" + in.get<std::string>() + "\"", &in);
    id = *value;
}

void to_json(json& out, PlaysAs playsAs) { out = std::string(rawValue(playsAs)); }

void from_json(const json& in, PlaysAs& playsAs) {
    const auto value = playsAsFromRawValue(in.get<std::string>());
    if (!value) throw json::type_error::create(302, "unknown presentation \"" + in.get<std::string>() + "\"", &in);
    playsAs = *value;
}

}  // namespace velmora
