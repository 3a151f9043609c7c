#include <nlohmann/json.hpp>

#include <iostream>
#include <stdexcept>

#include "media/video_decision.h"
#include "media/video_facts.h"
#include "tools/inspect/command.h"
#include "tools/inspect/probe_json_arguments.h"

namespace velmora::inspect {
namespace {

// decide --path NAME FILE.json: the rule decision (steps, notes, playsAs, final facts)
// for ffprobe's JSON of a source named NAME.
int runDecide(const std::vector<std::string>& args) {
    const auto [sourcePath, probe] = probeJSONArguments("decide", args);
    const auto facts = videoFactsFromProbeJSON(probe, sourcePath);
    if (!facts) {
        std::cout << "null\n";
        return 1;
    }
    std::cout << nlohmann::json(decideVideo(*facts)).dump(2) << '\n';
    return 0;
}

const Registration decideCommand{"decide", "--path NAME FILE.json", runDecide};

}  // namespace
}  // namespace velmora::inspect
