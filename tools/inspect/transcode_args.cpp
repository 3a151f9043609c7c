#include <nlohmann/json.hpp>

#include <iostream>
#include <stdexcept>

#include "tools/inspect/command.h"
#include "tools/inspect/transcode_request.h"
#include "transcode/transcode_arguments.h"

namespace velmora::inspect {
namespace {

// transcode-args REQUEST.json: the ffmpeg arguments of the request's run as
// one JSON array, or the plan's refusal (exit 1).
int runTranscodeArgs(const std::vector<std::string>& args) {
    if (args.size() != 1) throw std::invalid_argument("transcode-args takes one request file");
    const auto plan = planOrPrintRefusal(readTranscodeRequest(args[0]));
    if (!plan) return 1;
    const RunRequest run = readRunRequest(args[0]);
    std::cout << nlohmann::json(runArguments(*plan, run.source, run.folder, run.runID, run.startSlot,
                                             run.hardwareDecode, run.renderNode))
                     .dump()
              << '\n';
    return 0;
}

const Registration transcodeArgsCommand{"transcode-args", "REQUEST.json", runTranscodeArgs};

}  // namespace
}  // namespace velmora::inspect
