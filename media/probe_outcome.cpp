/*
 * Decides what becomes of a probed file and converts that outcome to and from JSON. The probe is
 * reduced to facts about its video, which pass through decideVideo and makeRemuxPlan; a plan with
 * an output gives a direct verdict, one without gives a transcode verdict with the refusal's
 * reason. Reading a verdict back throws on input that does not fit, unlike the probe readers,
 * which fall back to defaults.
 */
#include "media/probe_outcome.h"

#include <nlohmann/json.hpp>

#include <array>

#include "base/json_fields.h"
#include "base/raw_value_table.h"
#include "media/probe_json.h"
#include "media/remux_plan.h"
#include "media/video_decision.h"

namespace velmora {
namespace {

// Indexed by Kind's numeric value, and from_json casts an index back to Kind, so the order must
// match the enum. The names are also the JSON keys.
constexpr RawValueTable<Verdict::Kind, 3> verdictKinds{{
    "direct",
    "transcode",
    "unreadable",
}};

}  // namespace

std::string_view rawValue(Verdict::Kind kind) { return verdictKinds.name(kind); }

ProbeOutcome probeOutcomeFromJSON(const nlohmann::json& probe, std::string_view path) {
    ProbeOutcome outcome;
    outcome.info = mediaInfoFromProbeJSON(probe);

    const std::optional<VideoFacts> facts = videoFactsFromProbeJSON(probe, path);
    // This branch returns with the trace unset, since no rules ran.
    if (!facts) {
        outcome.verdict = outcome.info.audio.empty() ? Verdict::unreadable(std::string(noStreamsVerdictText))
                                                     : Verdict::direct(std::string(audioOnlyVerdictText));
        return outcome;
    }

    const VideoDecision decision = decideVideo(*facts);
    const RemuxPlan plan = makeRemuxPlan(decision);
    if (const VideoOutput* output = plan.output())
        outcome.verdict = Verdict::direct(output->summary);
    else
        outcome.verdict = Verdict::transcode(plan.refusal()->reason);
    outcome.trace = decisionTrace(decision);
    return outcome;
}

void to_json(nlohmann::json& json, const Verdict& verdict) {
    json = nlohmann::json::object();
    json[std::string(rawValue(verdict.kind))] = {{"_0", verdict.text}};
}

void from_json(const nlohmann::json& json, Verdict& verdict) {
    if (!json.is_object()) throw JSONReadError("expected an object for Verdict");
    const nlohmann::json* payload = nullptr;
    int found = 0;
    for (std::size_t index = 0; index < verdictKinds.names.size(); ++index) {
        auto entry = json.find(verdictKinds.names[index]);
        if (entry == json.end()) continue;
        ++found;
        payload = &*entry;
        verdict.kind = static_cast<Verdict::Kind>(index);
    }
    // An empty object gives 0 and one with both "direct" and "transcode" gives 2, so both are
    // refused; unknown keys are not counted. verdict.kind may already have changed when this
    // throws.
    if (found != 1) throw JSONReadError("Invalid number of keys found, expected one.");
    json_fields::required(*payload, "_0", verdict.text);
}

void to_json(nlohmann::json& json, const ProbeOutcome& outcome) {
    json = {{"info", outcome.info}, {"verdict", outcome.verdict}};
    json_fields::writeOptional(json, "trace", outcome.trace);
}

void from_json(const nlohmann::json& json, ProbeOutcome& outcome) {
    using namespace json_fields;
    required(json, "info", outcome.info);
    required(json, "verdict", outcome.verdict);
    optional(json, "trace", outcome.trace);
}

}  // namespace velmora
