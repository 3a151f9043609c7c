/*
 * Works out the transcode plan for a request file and prints it as indented JSON with values
 * computed from it, such as segment count and bandwidths. A refused request ends early with status
 * 1.
 */
#include "transcode/transcode_plan.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <stdexcept>

#include "tools/inspect/command.h"
#include "tools/inspect/transcode_request.h"

namespace velmora::inspect {
namespace {

// transcode-plan REQUEST.json: the plan with its derived values, or the refusal (exit 1).
int runTranscodePlan(const std::vector<std::string>& args) {
    if (args.size() != 1) throw std::invalid_argument("transcode-plan takes one request file");
    const auto plan = planOrPrintRefusal(readTranscodeRequest(args[0]));
    // The refusal is already on standard output at this point.
    if (!plan) return 1;
    // This json type sorts its keys, so averageBandwidth is printed first whatever the order here.
    const nlohmann::json output{{"plan", *plan},
                                {"segmentCount", segmentCount(*plan)},
                                {"targetDuration", targetDuration(*plan)},
                                {"peakBandwidth", peakBandwidth(*plan)},
                                {"averageBandwidth", averageBandwidth(*plan)},
                                {"planFingerprint", planFingerprint(*plan)},
                                {"planSummary", planSummary(plan->video)}};
    std::cout << output.dump(2) << '\n';
    return 0;
}

const Registration transcodePlanCommand{"transcode-plan", "REQUEST.json", runTranscodePlan};

}  // namespace
}  // namespace velmora::inspect
