#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "media/video_facts.h"

namespace velmora {

// The playability rules in table order. Raw values are the case names; they name
// the rules in traces and in the probe cache's validity string.
enum class RuleID {
    non_mp4_container,
    over_ceiling,
    av1_any,
    av2,
    vp9_any,
    vp8,
    vvc,
    evc,
    lcevc,
    apv,
    prores,
    mpeg2_vc1_and_studio,
    mpeg4_part2_in_cap,
    mpeg4_part2_outside_cap,
    hevc_outside_main,
    h264_outside_8bit_420,
    h264_pq_or_hlg,
    dv_fourcc_without_record,
    p5_dvh1,
    p5_other_fourcc,
    p5_dvhe,
    p8_ccid1_hvc1,
    p8_ccid1_hev1,
    p8_ccid4_hvc1,
    p8_ccid4_hev1,
    p8_dv_fourcc,
    hevc_8bit_pq_or_hlg,
    hdr10plus,
    hdr10plus_hev1,
    hdr10,
    hdr10_hev1,
    hlg,
    hlg_hev1,
    sdr_hev1,
    avc3_to_avc1,
    sdr_hevc_or_avc,
    p7,
    p9_avc1,
    p9_other_fourcc,
    p10,
    p20,
    p8_ccid2_hvc1,
    p8_ccid2_other_fourcc,
    legacy,
    other_video_codec,
};

inline constexpr std::size_t ruleCount = 45;

std::string_view rawValue(RuleID id);
std::optional<RuleID> ruleIDFromRawValue(std::string_view raw);
// Every RuleID in table order.
const std::array<RuleID, ruleCount>& allRuleIDs();

// How the Apple TV presents a video it plays natively. Raw values are the sentences shown.
enum class PlaysAs {
    dolbyVision5,
    hdr10WithDV81,
    hlg,
    hdr10,
    hdr10Plus,
    sdr,
    sdrOnly,
    mpeg4Part2Simple,
};

std::string_view rawValue(PlaysAs playsAs);
std::optional<PlaysAs> playsAsFromRawValue(std::string_view raw);

// A change to the header facts that a rule asks for.
struct HeaderEdit {
    enum class Kind {
        sampleEntry,                // the sample entry becomes `code`
        remuxToMP4,                 // the file is carried into MP4
        dropDolbyVisionFourCC,      // a Dolby Vision code becomes the plain code of its family
        restoreRecordOrDropFourCC,  // rebuild the record from the RPU, else drop the code
    };

    Kind kind = Kind::remuxToMP4;
    std::string code;  // sampleEntry only

    static HeaderEdit sampleEntry(std::string code) { return {Kind::sampleEntry, std::move(code)}; }
    static HeaderEdit remuxToMP4() { return {Kind::remuxToMP4, {}}; }
    static HeaderEdit dropDolbyVisionFourCC() { return {Kind::dropDolbyVisionFourCC, {}}; }
    static HeaderEdit restoreRecordOrDropFourCC() { return {Kind::restoreRecordOrDropFourCC, {}}; }

    bool operator==(const HeaderEdit&) const = default;
};

// One row of the rule table: when `when` holds for the facts, `outcome` applies.
struct Rule {
    // Apply the edit and go on; fires at most once per decision.
    struct Normalize {
        HeaderEdit edit;
        bool operator==(const Normalize&) const = default;
    };
    // Record the note and go on; fires at most once per decision.
    struct Note {
        std::string text;
        bool operator==(const Note&) const = default;
    };
    // Plays without re-encoding after the edits so far; stop.
    struct Native {
        PlaysAs playsAs;
        bool operator==(const Native&) const = default;
    };
    // Apply the edit and start again at the first rule. `then` names the rules the
    // retagged facts are meant to reach; the engine does not read it.
    struct Retag {
        HeaderEdit edit;
        std::vector<RuleID> then;
        bool operator==(const Retag&) const = default;
    };
    // Does not play without re-encoding; stop.
    struct Impossible {
        bool operator==(const Impossible&) const = default;
    };

    using Outcome = std::variant<Normalize, Note, Native, Retag, Impossible>;
    using Test = bool (*)(const VideoFacts&);

    RuleID id;
    Outcome outcome;
    Test when;
};

// The fixed table, one row per RuleID in order; built once, never changed.
const std::array<Rule, ruleCount>& videoRules();

void to_json(nlohmann::json& json, RuleID id);
void from_json(const nlohmann::json& json, RuleID& id);
void to_json(nlohmann::json& json, PlaysAs playsAs);
void from_json(const nlohmann::json& json, PlaysAs& playsAs);

}  // namespace velmora
