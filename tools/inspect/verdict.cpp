#include <nlohmann/json.hpp>

#include <iostream>
#include <stdexcept>

#include "media/probe_outcome.h"
#include "media/video_decision.h"
#include "media/video_facts.h"
#include "tools/inspect/command.h"
#include "tools/inspect/probe_json_arguments.h"

namespace velmora::inspect {
namespace {

// verdict --path NAME FILE.json: the verdict, its sentence, the rule trace and the
// engine's notes for ffprobe's JSON of a source named NAME.
int runVerdict(const std::vector<std::string>& args) {
    const auto [sourcePath, probe] = probeJSONArguments("verdict", args);

    const ProbeOutcome outcome = probeOutcomeFromJSON(probe, sourcePath);
    nlohmann::json notes = nlohmann::json::array();
    if (const auto facts = videoFactsFromProbeJSON(probe, sourcePath))
        for (const std::string& note : decideVideo(*facts).notes) notes.push_back(note);

    nlohmann::ordered_json result{{"verdict", rawValue(outcome.verdict.kind)},
                                  {"text", outcome.verdict.text},
                                  {"trace", outcome.trace ? nlohmann::json(*outcome.trace) : nlohmann::json()},
                                  {"notes", notes}};
    std::cout << result.dump(2) << '\n';
    return 0;
}

const Registration verdictCommand{"verdict", "--path NAME FILE.json", runVerdict};

}  // namespace
}  // namespace velmora::inspect
