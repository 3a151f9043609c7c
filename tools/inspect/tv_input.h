#pragma once

#include <nlohmann/json.hpp>

#include <iostream>
#include <iterator>
#include <string>

namespace velmora::inspect {

// Standard input as text, for the tv-* commands.
inline std::string standardInput() { return {std::istreambuf_iterator<char>(std::cin), {}}; }

// Prints {"error": TEXT} and gives the failure status.
inline int printError(const std::string& text) {
    std::cout << nlohmann::json{{"error", text}}.dump() << '\n';
    return 1;
}

}  // namespace velmora::inspect
