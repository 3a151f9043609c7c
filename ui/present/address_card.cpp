/*
 * Turns the server's and the shares' state into the texts of one card. addressCard() first settles
 * whether there is an address at all, then picks the wording by share status; fields that a case
 * leaves alone keep their empty defaults. opensInBrowser() is a separate test on an address.
 */
#include "ui/present/address_card.h"

#include <boost/url/parse.hpp>

#include "ui/present/platform_words.h"

namespace velmora::ui {

std::string joinedList(std::span<const std::string> names) {
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // With three names, i = 1 adds ", " and i = 2, where i + 1 equals the size, adds " and ".
        // A single name gets no separator, and an empty list gives an empty string.
        if (i > 0) joined += i + 1 == names.size() ? " and " : ", ";
        joined += names[i];
    }
    return joined;
}

AddressCardTexts addressCard(const AddressCardState& state) {
    AddressCardTexts texts;
    const std::string heading = "Your library on the network";
    // Without an address the share status is not consulted: the card shows the server's error, or
    // the starting text when there is none.
    if (!state.serverURL) {
        texts.which = AddressCardTexts::Case::starting;
        texts.heading = heading;
        texts.message = state.serverError.value_or("Starting the server\u2026");
        return texts;
    }
    // Set before the switch so that the manual panel and the status rows both carry the address.
    texts.address = *state.serverURL;
    const std::string thisComputer = platformText("thisComputer");
    using Case = ShareStatus::Case;
    switch (state.status.which) {
        case Case::byHand:
            texts.which = AddressCardTexts::Case::byHand;
            texts.heading = heading;
            texts.message = state.status.sentence;
            // The second line appears only when the IP address adds something; if both URLs are
            // the same text it is left out.
            if (state.ipURL && *state.ipURL != *state.serverURL) texts.orLine = "or " + *state.ipURL;
            texts.stepsHeading = "On the Apple TV";
            texts.steps = {"Open Velmora, go to Browse", "Add Location \u2192 Web Server (HTTP)",
                           "Enter the address and port"};
            // Returns here because the code after the switch would overwrite the byHand case with
            // status.
            return texts;
        case Case::off:
            texts.mark = "network.slash";
            texts.markTint = "secondary";
            texts.title = "Sharing is off";
            texts.message = "Turn sharing on to show these folders in Velmora on the Apple TV.";
            break;
        case Case::noFolders:
            texts.mark = "network";
            texts.markTint = "secondary";
            texts.title = "Ready to share";
            texts.message =
                "Add a folder below: Velmora on the Apple TV lists " + thisComputer + " in Browse by itself.";
            break;
        case Case::waiting:
            texts.spinner = true;
            texts.title = "Looking for Velmora on your Apple TV\u2026";
            texts.message = "Open Velmora on the Apple TV: " + thisComputer + " shows up in Browse by itself.";
            break;
        case Case::shared:
            texts.mark = "checkmark.circle.fill";
            texts.markTint = "success";
            texts.title = "Shared with Velmora on " + joinedList(state.status.names);
            texts.message = "It's in Browse on the Apple TV as \u201c" + state.computerName + "\u201d.";
            break;
    }
    texts.which = AddressCardTexts::Case::status;
    return texts;
}

bool opensInBrowser(const std::string& address) {
    const auto url = boost::urls::parse_absolute_uri(address);
    if (!url) return false;
    return (url->scheme_id() == boost::urls::scheme::http || url->scheme_id() == boost::urls::scheme::https) &&
           url->has_authority() && !url->host().empty();
}

}  // namespace velmora::ui
