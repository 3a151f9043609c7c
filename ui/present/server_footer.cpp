/*
 * Builds the footer's texts from one state value: the port alone decides the online status, and an
 * error takes the place of the address.
 */
#include "ui/present/server_footer.h"

#include "ui/present/formats.h"

namespace velmora::ui {

FooterTexts footerTexts(const FooterState& state) {
    FooterTexts texts;
    texts.online = state.port.has_value();
    texts.status = texts.online ? "Local Server Online" : "Server stopped";
    if (state.error) {
        texts.error = *state.error;
    } else if (state.port) {
        // An empty host name counts as none, so the address never starts with a bare ".local".
        const std::string host = state.hostName && !state.hostName->empty() ? *state.hostName + ".local"
                                                                            : "This computer";
        // Plain digits: a port is a name, not an amount.
        texts.address = host + " · port " + std::to_string(*state.port);
    }
    // Zero or a negative count leaves `devices` unset and the tooltip empty.
    if (state.clientCount > 0) {
        texts.devices = std::to_string(state.clientCount);
        texts.devicesTooltip =
            counted(state.clientCount, "device", "devices") + " using the companion now";
    }
    return texts;
}

}  // namespace velmora::ui
