#pragma once

// What the sidebar's footer says about the local server.
//
//   footerTexts({.port = 8790, .hostName = "den"})
//   // "Local Server Online", pulsing green dot, "den.local · port 8790"
//   footerTexts({.error = "Ports 8790–8799 are all in use."})
//   // "Server stopped", still red dot, the error and "Try Again"

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::ui {

struct FooterState {
    std::optional<std::uint16_t> port{};
    std::optional<std::string> error{};
    long long clientCount = 0;
    std::optional<std::string> hostName{};  // the local host name, without ".local"
};

struct FooterTexts {
    std::string status{};              // "Local Server Online" or "Server stopped"
    bool online = false;             // the dot is the success colour and pulses; else red and still
    std::optional<std::string> error{};  // shown with "Try Again"
    std::optional<std::string> address{};  // "den.local · port 8790"; never beside an error
    std::optional<std::string> devices{};  // the client count, only while there are clients
    std::string devicesTooltip{};
    bool operator==(const FooterTexts&) const = default;
};

FooterTexts footerTexts(const FooterState& state);

}  // namespace velmora::ui
