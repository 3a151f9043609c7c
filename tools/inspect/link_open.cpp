#include <nlohmann/json.hpp>

#include <iostream>
#include <stdexcept>

#include "tools/inspect/command.h"
#include "tools/inspect/link_session.h"

namespace velmora::inspect {
namespace {

// link-open HOST PORT: opens a link and tells the TLS version and the TV's key fingerprint.
int runLinkOpen(const std::vector<std::string>& args) {
    if (args.size() != 2) throw std::invalid_argument("usage: link-open HOST PORT");
    const auto session = openLinkSession(args[0], args[1]);
    if (!session) return 1;
    const auto& fingerprint = session->channel->peerKeyFingerprint();
    std::cout << nlohmann::json{{"protocol", session->channel->protocol()},
                                {"peerFingerprint", fingerprint ? nlohmann::json(*fingerprint) : nlohmann::json()}}
                     .dump()
              << '\n';
    return 0;
}

const Registration linkOpenCommand{"link-open", "HOST PORT", runLinkOpen};

}  // namespace
}  // namespace velmora::inspect
