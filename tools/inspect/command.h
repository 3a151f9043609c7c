#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velmora::inspect {

// A subcommand takes the words after its name and returns the exit status.
using Command = std::function<int(const std::vector<std::string>& args)>;

struct CommandInfo {
    Command run;
    std::string usage;
};

std::map<std::string, CommandInfo>& commands();

// Registers a subcommand from a file-scope object:
//   static const velmora::inspect::Registration reg{"duration", "SECONDS...", runDuration};
struct Registration {
    Registration(std::string name, std::string usage, Command run);
};

}  // namespace velmora::inspect
