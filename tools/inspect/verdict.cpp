#include "media/atomic_file.h"
#include "media/probe_outcome.h"
#include "media/video_decision.h"
#include "media/video_facts.h"
#include "tools/inspect/command.h"

#include <iostream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace velmora::inspect {
namespace {

// verdict --path NAME FILE.json: the verdict, its sentence, the rule trace and the
// engine's notes for ffprobe's JSON of a source named NAME.
int runVerdict(const std::vector<std::string>& args) {
    if (args.size() != 3 || args[0] != "--path") throw std::invalid_argument("usage: verdict --path NAME FILE.json");
    const auto contents = readFile(args[2]);
    if (!contents) throw std::runtime_error("cannot read " + args[2]);
    const auto probe = nlohmann::json::parse(*contents);

    const ProbeOutcome outcome = probeOutcomeFromJSON(probe, args[1]);
    nlohmann::json notes = nlohmann::json::array();
    if (const auto facts = videoFactsFromProbeJSON(probe, args[1]))
        for (const std::string& note : decideVideo(*facts).notes) notes.push_back(note);

    nlohmann::ordered_json result{{"verdict", rawValue(outcome.verdict.kind)},
                          {"text", outcome.verdict.text},
                          {"trace", outcome.trace ? nlohmann::json(*outcome.trace) : nlohmann::json()},
                          {"notes", notes}};
    std::cout << result.dump(2) << '\n';
    return 0;
}

const Registration reg{"verdict", "--path NAME FILE.json", runVerdict};

}  // namespace
}  // namespace velmora::inspect
