#pragma once

// The Locations screen's small views: the Apple TV chooser, and one server or stream row
// (symbol, address line, badges).
//
//   addressLine("me", "nas.local")   // "me · nas.local"
//   serverBadges(entry)              // "This computer" first when the companion added it

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/screen_values.h"

namespace velmora::ui {

struct ChooserItem {
    std::string id;  // "" for "Choose…"
    std::string name;
    bool operator==(const ChooserItem&) const = default;
};
struct Chooser {
    bool looking = false;  // no TV known: "Looking for Apple TVs…" instead of a menu
    bool spinner = false;  // while looking and a search runs
    std::vector<ChooserItem> items;
    std::string selectedID;  // "" selects "Choose…"
    bool operator==(const Chooser&) const = default;
};
Chooser tvChooser(const std::vector<AppleTV>& allTVs, bool isBrowsing, const std::optional<AppleTV>& selected);
// The TV a picked id names; none for "Choose…" or an id no longer known.
std::optional<AppleTV> tvForChoice(const std::vector<AppleTV>& allTVs, std::string_view id);

// The symbol of a kind in the type picker and on a server row.
std::string kindIcon(SourceKind kind);
// A server row's symbol: its kind's, "server.rack" for an unknown kind.
std::string serverSymbol(std::string_view kind);
// A stream row's symbol, by exact kind.
std::string streamSymbol(std::string_view kind);

// "user · address", or the address alone without a user name (an empty one still separates).
std::string addressLine(const std::optional<std::string>& username, const std::string& address);

struct RowBadge {
    std::string text;
    std::string symbol;   // "" for none
    bool accent = false;  // else the secondary colour
    bool operator==(const RowBadge&) const = default;
};
std::vector<RowBadge> serverBadges(const ServerListing::Entry& server);
std::vector<RowBadge> streamBadges(const StreamListing::Entry& stream);

}  // namespace velmora::ui
