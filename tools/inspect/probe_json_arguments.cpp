#include "tools/inspect/probe_json_arguments.h"

#include "media/atomic_file.h"

#include <stdexcept>

namespace velmora::inspect {

ProbeJSONArguments probeJSONArguments(const std::string& command, const std::vector<std::string>& args) {
    if (args.size() != 3 || args[0] != "--path") throw std::invalid_argument("usage: " + command + " --path NAME FILE.json");
    const auto contents = readFile(args[2]);
    if (!contents) throw std::runtime_error("cannot read " + args[2]);
    return {args[1], nlohmann::json::parse(*contents)};
}

}  // namespace velmora::inspect
