#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/tv_access.h"
#include "tv/tv_client.h"
#include "tv/tv_link_service.h"

namespace velmora::inspect {

// The commands that talk to a TV through the access prompts (tv-call --prompts,
// locations --prompts): each prompt printed as {"prompt": …}, answered by one line of
// standard input: "cancel", "ask" (approval on the TV) or the PIN; the end of input cancels.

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

// `--prompts` at the front of `args`, taken out.
inline bool takePromptsOption(std::vector<std::string>& args) {
    if (args.empty() || args[0] != "--prompts") return false;
    args.erase(args.begin());
    return true;
}

// Prints every change of the access prompt while the token lives; nothing unless `prompts`.
inline ObservationToken printPromptChanges(TVAccess& access, bool prompts) {
    if (!prompts) return {};
    return access.observe(
        [&access](TVAccess::Change) { std::cout << promptJSON(access.prompt()).dump() << std::endl; });
}

// Answers the prompt shown from the next line of standard input, unless there is none
// or it waits for the TV. Gives whether it answered, and in `cancelled` whether the
// answer dropped the prompt.
inline bool answerPromptFromInput(TVAccess& access, bool& cancelled) {
    const auto& prompt = access.prompt();
    if (!prompt || prompt->waiting) return false;
    std::string line;
    if (!std::getline(std::cin, line) || line == "cancel") {
        access.cancelPrompt();
        cancelled = true;
    } else if (line == "ask") {
        access.startPairing(std::nullopt);
    } else {
        access.submitPrompt(line);
    }
    return true;
}

// Closes the command's links, so the TV sees this computer leave rather than a dropped connection.
inline void closeCommandLinks(boost::asio::io_context& main, const std::shared_ptr<TVLinks>& links) {
    const auto service = std::dynamic_pointer_cast<TVLinkService>(links);
    if (!service) return;
    bool closed = false;
    boost::asio::co_spawn(main, service->closeLinks(), [&](std::exception_ptr) { closed = true; });
    main.restart();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!closed && std::chrono::steady_clock::now() < deadline) main.run_one_for(std::chrono::milliseconds(20));
}

}  // namespace velmora::inspect
