/*
 * Decides how a video is handled by walking the rows of videoRules() over its facts and recording
 * each rule that takes effect. A row's condition sees the facts as earlier header edits left them.
 * Normalizing and note rows let the walk go on, a retag sends it back to the first row, and the
 * other outcomes end it. The result can be printed as a trace or stored as JSON.
 */
#include "media/video_decision.h"

#include <nlohmann/json.hpp>

#include <set>
#include <type_traits>
#include <utility>

namespace velmora {

namespace {

// Retags a decision may make; the table needs at most two, so the fourth means a loop.
constexpr int maxRetags = 3;

// What the visitor tells the loop to do: go to the next row, start again at row 0, or return the
// decision.
enum class Walk { next, restart, stop };

constexpr std::string_view bitDepthUnknownNote = "bit_depth_unknown: HEVC flagged PQ/HLG without profile or pix_fmt.";

bool isHDRWithoutDepth(const VideoFacts& facts) {
    return facts.codecName == "hevc" && facts.transfer != VideoFacts::Transfer::sdr && !facts.profile && !facts.pixFmt;
}

// Swaps a Dolby Vision code for the plain code of the same codec, so "dvhe" becomes "hev1". Other
// tags, and no tag, pass through unchanged.
std::optional<std::string> droppedDolbyVisionCode(const std::optional<std::string>& tag) {
    if (tag == "dvh1") return "hvc1";
    if (tag == "dvhe") return "hev1";
    if (tag == "dva1") return "avc1";
    if (tag == "dvav") return "avc3";
    return tag;
}

}  // namespace

VideoFacts applyHeaderEdit(const HeaderEdit& edit, VideoFacts facts) {
    switch (edit.kind) {
        case HeaderEdit::Kind::sampleEntry:
            facts.codecTag = edit.code;
            break;
        case HeaderEdit::Kind::remuxToMP4:
            facts.container = VideoFacts::Container::mp4;
            // Only these two codecs get a new tag; another codec keeps the one it had.
            if (facts.codecName == "hevc") facts.codecTag = "hev1";
            if (facts.codecName == "h264") facts.codecTag = "avc3";
            break;
        case HeaderEdit::Kind::dropDolbyVisionFourCC:
            facts.codecTag = droppedDolbyVisionCode(facts.codecTag);
            break;
        case HeaderEdit::Kind::restoreRecordOrDropFourCC:
            // Facts without an RPU profile give no record, and then the tag has to stop announcing
            // Dolby Vision.
            if (auto record = outputDolbyVisionRecord(facts))
                facts.dolbyVision = record;
            else
                facts.codecTag = droppedDolbyVisionCode(facts.codecTag);
            break;
    }
    return facts;
}

VideoDecision decideVideo(VideoFacts facts) {
    // The facts move in before the first rule runs, so the returned decision holds them with the
    // edits applied.
    VideoDecision decision{.steps = {}, .facts = std::move(facts), .playsAs = std::nullopt, .notes = {}};
    std::set<RuleID> fired;
    int retags = 0;

    const auto& rules = videoRules();
    std::size_t row = 0;
    while (row < rules.size()) {
        const Rule& rule = rules[row];
        if (!rule.when(decision.facts)) {
            ++row;
            continue;
        }
        const Walk walk = std::visit(
            [&](const auto& outcome) -> Walk {
                using Outcome = std::decay_t<decltype(outcome)>;
                if constexpr (std::is_same_v<Outcome, Rule::Normalize>) {
                    // After a restart the same row can match again. The set lets it act once, so
                    // neither its step nor its edit is repeated.
                    if (!fired.insert(rule.id).second) return Walk::next;
                    decision.steps.push_back(rule.id);
                    decision.facts = applyHeaderEdit(outcome.edit, std::move(decision.facts));
                    return Walk::next;
                } else if constexpr (std::is_same_v<Outcome, Rule::Note>) {
                    if (!fired.insert(rule.id).second) return Walk::next;
                    decision.steps.push_back(rule.id);
                    decision.notes.push_back(outcome.text);
                    return Walk::next;
                } else if constexpr (std::is_same_v<Outcome, Rule::Native>) {
                    decision.steps.push_back(rule.id);
                    decision.playsAs = outcome.playsAs;
                    return Walk::stop;
                } else if constexpr (std::is_same_v<Outcome, Rule::Retag>) {
                    decision.steps.push_back(rule.id);
                    decision.facts = applyHeaderEdit(outcome.edit, std::move(decision.facts));
                    // Checked after the step and edit are recorded: three retags restart the walk,
                    // and a fourth stays in steps, followed by other_video_codec.
                    if (retags == maxRetags) {
                        decision.steps.push_back(RuleID::other_video_codec);
                        return Walk::stop;
                    }
                    ++retags;
                    return Walk::restart;
                } else {
                    decision.steps.push_back(rule.id);
                    if (rule.id == RuleID::other_video_codec && isHDRWithoutDepth(decision.facts))
                        decision.notes.emplace_back(bitDepthUnknownNote);
                    return Walk::stop;
                }
            },
            rule.outcome);
        switch (walk) {
            case Walk::next:
                ++row;
                break;
            case Walk::restart:
                row = 0;
                break;
            case Walk::stop:
                return decision;
        }
    }
    // Reached when the rows run out without a final outcome, so even then the steps end with a
    // closing rule.
    decision.steps.push_back(RuleID::other_video_codec);
    return decision;
}

std::string decisionTrace(const VideoDecision& decision) {
    std::string trace;
    for (const RuleID step : decision.steps) {
        if (!trace.empty()) trace += " \u2192 ";
        trace += rawValue(step);
    }
    return trace;
}

void to_json(nlohmann::json& json, const VideoDecision& decision) {
    json = nlohmann::json{{"steps", decision.steps}, {"facts", decision.facts}};
    if (decision.playsAs) json["playsAs"] = *decision.playsAs;
    json["notes"] = decision.notes;
}

void from_json(const nlohmann::json& json, VideoDecision& decision) {
    json.at("steps").get_to(decision.steps);
    json.at("facts").get_to(decision.facts);
    const auto playsAs = json.find("playsAs");
    // to_json leaves playsAs out when it is empty; null is accepted as well. The reset clears a
    // value left in a reused decision.
    if (playsAs == json.end() || playsAs->is_null())
        decision.playsAs.reset();
    else
        decision.playsAs = playsAs->get<PlaysAs>();
    json.at("notes").get_to(decision.notes);
}

}  // namespace velmora
