#include "media/atomic_file.h"
#include "media/video_decision.h"
#include "media/video_facts.h"
#include "tools/inspect/command.h"

#include <iostream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace velmora::inspect {
namespace {

// decide --path NAME FILE.json: the rule decision (steps, notes, playsAs, final facts)
// for ffprobe's JSON of a source named NAME.
int runDecide(const std::vector<std::string>& args) {
    if (args.size() != 3 || args[0] != "--path") throw std::invalid_argument("usage: decide --path NAME FILE.json");
    const auto contents = readFile(args[2]);
    if (!contents) throw std::runtime_error("cannot read " + args[2]);
    const auto facts = videoFactsFromProbeJSON(nlohmann::json::parse(*contents), args[1]);
    if (!facts) {
        std::cout << "null\n";
        return 1;
    }
    std::cout << nlohmann::json(decideVideo(*facts)).dump(2) << '\n';
    return 0;
}

const Registration reg{"decide", "--path NAME FILE.json", runDecide};

}  // namespace
}  // namespace velmora::inspect
