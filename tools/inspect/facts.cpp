#include <nlohmann/json.hpp>

#include <iostream>
#include <stdexcept>

#include "media/video_facts.h"
#include "tools/inspect/command.h"
#include "tools/inspect/probe_json_arguments.h"

namespace velmora::inspect {
namespace {

// facts --path NAME FILE.json: the facts read from ffprobe's JSON for a source named NAME.
int runFacts(const std::vector<std::string>& args) {
    const auto [sourcePath, probe] = probeJSONArguments("facts", args);
    const auto facts = videoFactsFromProbeJSON(probe, sourcePath);
    if (!facts) {
        std::cout << "null\n";
        return 1;
    }
    std::cout << nlohmann::json(*facts).dump(2) << '\n';
    return 0;
}

const Registration factsCommand{"facts", "--path NAME FILE.json", runFacts};

}  // namespace
}  // namespace velmora::inspect
