/*
 * Builds the Bonjour instance name and TXT entries from the given inputs, without asking the
 * system for anything. The addresses are chosen first because both the host fallback and the "ip"
 * entry draw on them.
 */
#include "tv/announcement.h"

#include "base/computer_name.h"
#include "base/unicode_text.h"

namespace velmora {

Announcement makeAnnouncement(const AnnouncementInputs& inputs) {
    const std::string computer = inputs.computerName.value_or("Computer");

    std::vector<std::string> addresses;
    // The Apple TV is told the addresses of wired and Wi-Fi interfaces only.
    for (const auto& interface : inputs.interfaces) {
        // The interfaces arrive best first, so stopping at four keeps the best ones.
        if (NetworkInfo::isWiredOrWiFi(interface.name) && addresses.size() < 4) addresses.push_back(interface.address);
    }

    // The local host name wins, then the best address; "localhost" remains when there is neither.
    std::string host = "localhost";
    if (inputs.localHostName && !inputs.localHostName->empty()) {
        host = *inputs.localHostName + ".local";
    } else if (!addresses.empty()) {
        host = addresses.front();
    }

    // "name=" and the name must fit one TXT entry of 255 bytes.
    const std::string shownName = prefixWithinBytes(prefixCharacters(computer, 63), 255 - 5);

    Announcement announcement;
    announcement.instanceName = "Velmora Companion on " + computer;
    announcement.txt = {
        {"app", "velmora-companion"},
        {"path", "/"},
        {"v", "1"},
        {"id", inputs.companionID},
        {"name", shownName},
        {"host", host},
        {"port", std::to_string(inputs.port)},
        {"sharing", inputs.sharing ? "1" : "0"},
    };
    // Without addresses the "ip" key is left out rather than sent empty; two addresses are joined
    // as "a,b".
    if (!addresses.empty()) {
        std::string joined;
        for (const auto& address : addresses) joined += (joined.empty() ? "" : ",") + address;
        announcement.txt["ip"] = joined;
    }
    return announcement;
}

}  // namespace velmora
