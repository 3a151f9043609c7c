#include "media/atomic_file.h"
#include "media/media_summary.h"
#include "media/probe_json.h"
#include "tools/inspect/command.h"

#include <iostream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace velmora::inspect {
namespace {

// summary FILE.json: the one-line media summary of ffprobe's JSON.
int runSummary(const std::vector<std::string>& args) {
    if (args.size() != 1) throw std::invalid_argument("usage: summary FILE.json");
    const auto contents = readFile(args[0]);
    if (!contents) throw std::runtime_error("cannot read " + args[0]);
    std::cout << mediaSummaryLine(mediaInfoFromProbeJSON(nlohmann::json::parse(*contents))) << '\n';
    return 0;
}

const Registration summaryCommand{"summary", "FILE.json", runSummary};

}  // namespace
}  // namespace velmora::inspect
