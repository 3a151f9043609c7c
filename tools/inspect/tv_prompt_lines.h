#pragma once

#include <nlohmann/json.hpp>

#include <iostream>
#include <optional>
#include <string>

#include "model/tv_access.h"
#include "tv/tv_client.h"

namespace velmora::inspect {

// {"prompt": {"title", "explanation", "kind", "reason", "pinRequired", "error", "waiting"}} or {"prompt": null}.
inline nlohmann::json promptJSON(const std::optional<TVPrompt>& prompt) {
    using nlohmann::json;
    if (!prompt) return json{{"prompt", nullptr}};
    const bool pair = prompt->kind.which == TVPrompt::Kind::Case::pair;
    return json{{"prompt",
                 {{"title", promptTitle(*prompt)},
                  {"explanation", promptExplanation(*prompt)},
                  {"kind", pair ? "pair" : "webPIN"},
                  {"reason", pair ? json(pairingReasonName(prompt->kind.need.reason)) : json()},
                  {"pinRequired", pair ? json(prompt->kind.need.pinRequired) : json()},
                  {"error", prompt->error ? json(*prompt->error) : json()},
                  {"waiting", prompt->waiting}}}};
}

// Answers the prompt shown with a line of standard input: "cancel" (or the end of input)
// cancels, "ask" asks on the TV, anything else is the PIN.
inline void answerPromptFromInput(TVAccess& access) {
    std::string line;
    if (!std::getline(std::cin, line) || line == "cancel") {
        access.cancelPrompt();
    } else if (line == "ask") {
        access.startPairing(std::nullopt);
    } else {
        access.submitPrompt(line);
    }
}

}  // namespace velmora::inspect
