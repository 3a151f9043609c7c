/*
 * Has the link service forget one TV and prints a confirmation. Arguments are checked before
 * LinkCommandRun is created, and its run() blocks until the coroutine ends, so the confirmation is
 * printed only if forgetting threw nothing.
 */
#include <nlohmann/json.hpp>

#include <iostream>

#include "tools/inspect/command.h"
#include "tools/inspect/tv_link_command.h"

namespace velmora::inspect {
namespace {

// tv-forget HOST PORT [--name NAME]: removes the TV's pairings.
int runTVForget(const std::vector<std::string>& args) {
    const auto parsed = tvArguments(args, "tv-forget HOST PORT [--name NAME]");
    if (!parsed.options.empty()) throw std::invalid_argument("unknown option: " + parsed.options.front());
    LinkCommandRun session;
    session.run(session.links().forget(parsed.tv));
    std::cout << nlohmann::json{{"forgotten", true}}.dump() << '\n';
    return 0;
}

const Registration tvForgetCommand{"tv-forget", "HOST PORT [--name NAME]", runTVForget};

}  // namespace
}  // namespace velmora::inspect
