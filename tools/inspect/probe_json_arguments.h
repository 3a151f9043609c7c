#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace velmora::inspect {

// The words "--path NAME FILE.json" of the commands that read a saved ffprobe answer.
struct ProbeJSONArguments {
    std::string sourcePath;
    nlohmann::json probe;
};

// The JSON in `file`; throws "cannot read FILE" when it cannot be read, and
// when it is not JSON.
nlohmann::json readJSONFile(const std::string& file);

// Throws with "usage: COMMAND --path NAME FILE.json" when the words are off,
// and when the file cannot be read or is not JSON.
ProbeJSONArguments probeJSONArguments(const std::string& command, const std::vector<std::string>& args);

}  // namespace velmora::inspect
