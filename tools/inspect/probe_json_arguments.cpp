/*
 * Loads a saved JSON file and checks the words of the commands that take one, before any file is
 * opened.
 */
#include "tools/inspect/probe_json_arguments.h"

#include <stdexcept>

#include "base/atomic_file.h"

namespace velmora::inspect {

nlohmann::json readJSONFile(const std::string& file) {
    const auto contents = readFile(file);
    if (!contents) throw std::runtime_error("cannot read " + file);
    return nlohmann::json::parse(*contents);
}

ProbeJSONArguments probeJSONArguments(const std::string& command, const std::vector<std::string>& args) {
    if (args.size() != 3 || args[0] != "--path")
        throw std::invalid_argument("usage: " + command + " --path NAME FILE.json");
    // NAME is carried along as text and never opened here; FILE.json is the file that is read.
    return {args[1], readJSONFile(args[2])};
}

}  // namespace velmora::inspect
