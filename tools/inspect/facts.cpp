#include "media/atomic_file.h"
#include "media/video_facts.h"
#include "tools/inspect/command.h"

#include <iostream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace velmora::inspect {
namespace {

// facts --path NAME FILE.json: the facts read from ffprobe's JSON for a source named NAME.
int runFacts(const std::vector<std::string>& args) {
    if (args.size() != 3 || args[0] != "--path") throw std::invalid_argument("usage: facts --path NAME FILE.json");
    const auto contents = readFile(args[2]);
    if (!contents) throw std::runtime_error("cannot read " + args[2]);
    const auto facts = videoFactsFromProbeJSON(nlohmann::json::parse(*contents), args[1]);
    if (!facts) {
        std::cout << "null\n";
        return 1;
    }
    std::cout << nlohmann::json(*facts).dump(2) << '\n';
    return 0;
}

const Registration reg{"facts", "--path NAME FILE.json", runFacts};

}  // namespace
}  // namespace velmora::inspect
