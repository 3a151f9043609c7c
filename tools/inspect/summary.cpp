#include <iostream>
#include <stdexcept>

#include "media/media_summary.h"
#include "media/probe_json.h"
#include "tools/inspect/command.h"
#include "tools/inspect/probe_json_arguments.h"

namespace velmora::inspect {
namespace {

// summary FILE.json: the one-line media summary of ffprobe's JSON.
int runSummary(const std::vector<std::string>& args) {
    if (args.size() != 1) throw std::invalid_argument("usage: summary FILE.json");
    std::cout << mediaSummaryLine(mediaInfoFromProbeJSON(readJSONFile(args[0]))) << '\n';
    return 0;
}

const Registration summaryCommand{"summary", "FILE.json", runSummary};

}  // namespace
}  // namespace velmora::inspect
