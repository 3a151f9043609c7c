#include "media/rule.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace velmora {

namespace {

using nlohmann::json;

constexpr std::array<std::pair<RuleID, std::string_view>, ruleCount> ruleNames{{
    {RuleID::non_mp4_container, "non_mp4_container"},
    {RuleID::over_ceiling, "over_ceiling"},
    {RuleID::av1_any, "av1_any"},
    {RuleID::av2, "av2"},
    {RuleID::vp9_any, "vp9_any"},
    {RuleID::vp8, "vp8"},
    {RuleID::vvc, "vvc"},
    {RuleID::evc, "evc"},
    {RuleID::lcevc, "lcevc"},
    {RuleID::apv, "apv"},
    {RuleID::prores, "prores"},
    {RuleID::mpeg2_vc1_and_studio, "mpeg2_vc1_and_studio"},
    {RuleID::mpeg4_part2_in_cap, "mpeg4_part2_in_cap"},
    {RuleID::mpeg4_part2_outside_cap, "mpeg4_part2_outside_cap"},
    {RuleID::hevc_outside_main, "hevc_outside_main"},
    {RuleID::h264_outside_8bit_420, "h264_outside_8bit_420"},
    {RuleID::h264_pq_or_hlg, "h264_pq_or_hlg"},
    {RuleID::dv_fourcc_without_record, "dv_fourcc_without_record"},
    {RuleID::p5_dvh1, "p5_dvh1"},
    {RuleID::p5_other_fourcc, "p5_other_fourcc"},
    {RuleID::p5_dvhe, "p5_dvhe"},
    {RuleID::p8_ccid1_hvc1, "p8_ccid1_hvc1"},
    {RuleID::p8_ccid1_hev1, "p8_ccid1_hev1"},
    {RuleID::p8_ccid4_hvc1, "p8_ccid4_hvc1"},
    {RuleID::p8_ccid4_hev1, "p8_ccid4_hev1"},
    {RuleID::p8_dv_fourcc, "p8_dv_fourcc"},
    {RuleID::hevc_8bit_pq_or_hlg, "hevc_8bit_pq_or_hlg"},
    {RuleID::hdr10plus, "hdr10plus"},
    {RuleID::hdr10plus_hev1, "hdr10plus_hev1"},
    {RuleID::hdr10, "hdr10"},
    {RuleID::hdr10_hev1, "hdr10_hev1"},
    {RuleID::hlg, "hlg"},
    {RuleID::hlg_hev1, "hlg_hev1"},
    {RuleID::sdr_hev1, "sdr_hev1"},
    {RuleID::avc3_to_avc1, "avc3_to_avc1"},
    {RuleID::sdr_hevc_or_avc, "sdr_hevc_or_avc"},
    {RuleID::p7, "p7"},
    {RuleID::p9_avc1, "p9_avc1"},
    {RuleID::p9_other_fourcc, "p9_other_fourcc"},
    {RuleID::p10, "p10"},
    {RuleID::p20, "p20"},
    {RuleID::p8_ccid2_hvc1, "p8_ccid2_hvc1"},
    {RuleID::p8_ccid2_other_fourcc, "p8_ccid2_other_fourcc"},
    {RuleID::legacy, "legacy"},
    {RuleID::other_video_codec, "other_video_codec"},
}};

constexpr std::array<std::pair<PlaysAs, std::string_view>, 8> playsAsSentences{{
    {PlaysAs::dolbyVision5, "Dolby Vision (Profile 5)"},
    {PlaysAs::hdr10WithDV81, "HDR10, with Dolby Vision 8.1 metadata on tvOS 17+"},
    {PlaysAs::hlg, "HLG"},
    {PlaysAs::hdr10, "HDR10"},
    {PlaysAs::hdr10Plus, "HDR10+ on the 3rd generation, HDR10 (static) on the 2nd"},
    {PlaysAs::sdr, "SDR"},
    {PlaysAs::sdrOnly, "SDR only (the Dolby Vision layer is not used)"},
    {PlaysAs::mpeg4Part2Simple, "MPEG-4 Part 2 Simple profile (SD)"},
}};

// The names are listed in declaration order, so a case indexes its own row.
static_assert([] {
    for (std::size_t index = 0; index < ruleNames.size(); ++index)
        if (std::size_t(ruleNames[index].first) != index) return false;
    return std::size_t(RuleID::other_video_codec) + 1 == ruleCount;
}());

static_assert([] {
    for (std::size_t index = 0; index < playsAsSentences.size(); ++index)
        if (std::size_t(playsAsSentences[index].first) != index) return false;
    return true;
}());

}  // namespace

std::string_view rawValue(RuleID id) { return ruleNames[std::size_t(id)].second; }

std::optional<RuleID> ruleIDFromRawValue(std::string_view raw) {
    for (const auto& [id, name] : ruleNames)
        if (name == raw) return id;
    return std::nullopt;
}

const std::array<RuleID, ruleCount>& allRuleIDs() {
    static constexpr std::array<RuleID, ruleCount> ids = [] {
        std::array<RuleID, ruleCount> list{};
        for (std::size_t index = 0; index < ruleCount; ++index) list[index] = ruleNames[index].first;
        return list;
    }();
    return ids;
}

std::string_view rawValue(PlaysAs playsAs) { return playsAsSentences[std::size_t(playsAs)].second; }

std::optional<PlaysAs> playsAsFromRawValue(std::string_view raw) {
    for (const auto& [playsAs, sentence] : playsAsSentences)
        if (sentence == raw) return playsAs;
    return std::nullopt;
}

void to_json(json& out, RuleID id) { out = std::string(rawValue(id)); }

void from_json(const json& in, RuleID& id) {
    const auto value = ruleIDFromRawValue(in.get<std::string>());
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
