#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <iostream>
#include <iterator>
#include <string>

#include "base/json_fields.h"

namespace velmora::inspect {

// Prints {"error": TEXT} and gives the failure status.
inline int printError(const std::string& text) {
    std::cout << nlohmann::json{{"error", text}}.dump() << '\n';
    return 1;
}

// The tv-* commands: the JSON of standard input (null when `readsInput` is
// false) handed to `answer`, whose result is printed; input that is no JSON or
// does not read as what `answer` expects prints {"error": why} and fails.
inline int answerStandardInput(const std::function<nlohmann::json(const nlohmann::json& input)>& answer,
                               bool readsInput = true) {
    nlohmann::json input;
    if (readsInput) {
        input = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(std::cin), {}), nullptr, false);
        if (input.is_discarded()) return printError("not JSON");
    }
    try {
        std::cout << answer(input).dump() << '\n';
        return 0;
    } catch (const JSONReadError& error) {
        return printError(error.what());
    }
}

}  // namespace velmora::inspect
