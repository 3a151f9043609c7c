#include <nlohmann/json.hpp>

#include <iostream>
#include <stdexcept>

#include "tools/inspect/command.h"
#include "tools/inspect/transcode_request.h"
#include "transcode/session_id.h"

namespace velmora::inspect {
namespace {

// transcode-id REQUEST.json SOURCE ENCODER-NAME: the hashed text and the
// session id of the request's plan for SOURCE (an absolute path or a URL),
// or the plan's refusal (exit 1).
int runTranscodeID(const std::vector<std::string>& args) {
    if (args.size() != 3)
        throw std::invalid_argument("transcode-id takes a request file, a source and an encoder name");
    const auto plan = planOrPrintRefusal(readTranscodeRequest(args[0]));
    if (!plan) return 1;
    const nlohmann::ordered_json output{{"text", transcodeSessionIDText(args[1], *plan, args[2])},
                                        {"id", transcodeSessionID(args[1], *plan, args[2])}};
    std::cout << output.dump(2) << '\n';
    return 0;
}

const Registration transcodeIDCommand{"transcode-id", "REQUEST.json SOURCE ENCODER-NAME", runTranscodeID};

}  // namespace
}  // namespace velmora::inspect
