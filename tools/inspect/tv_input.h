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

// A record from the keys of `keys`, a new record's values for the keys it leaves
// out; the keys given are read strictly.
template <typename Record>
Record withNewValues(const nlohmann::json& keys) {
    if (!keys.is_object()) throw JSONReadError("expected an object");
    nlohmann::json whole = Record{};
    whole.update(keys);
    Record record{};
    json_fields::readValue(whole, record);
    return record;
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
