/*
 * Prepares the Apple TV chooser and the symbols, address line and badges of server and stream
 * rows. tvChooser and tvForChoice are a pair: the ids placed in the items are what a pick hands
 * back for lookup. Rows identify a server by its raw kind text, which is matched to a known kind
 * first and has a fallback when that fails.
 */
#include "ui/present/location_rows.h"

#include <algorithm>
#include <cctype>

#include "ui/present/platform_words.h"

namespace velmora::ui {

Chooser tvChooser(const std::vector<AppleTV>& allTVs, bool isBrowsing, const std::optional<AppleTV>& selected) {
    Chooser chooser;
    // With no TV known the selection is ignored and the items stay empty; the spinner turns only
    // if a search is really running.
    if (allTVs.empty()) {
        chooser.looking = true;
        chooser.spinner = isBrowsing;
        return chooser;
    }
    // The placeholder exists only while nothing is selected. Its empty id equals the empty
    // selectedID set below, which is what makes it the current item.
    if (!selected) chooser.items.push_back({"", "Choose…"});
    for (const auto& tv : allTVs) chooser.items.push_back({tv.id(), tv.name});
    chooser.selectedID = selected ? selected->id() : "";
    return chooser;
}

std::optional<AppleTV> tvForChoice(const std::vector<AppleTV>& allTVs, std::string_view id) {
    // Searches the list as it is now, so an id picked from an older menu may find nothing. The
    // result is a copy and does not depend on the list afterwards.
    const auto found = std::find_if(allTVs.begin(), allTVs.end(), [&](const AppleTV& tv) { return tv.id() == id; });
    if (found == allTVs.end()) return std::nullopt;
    return *found;
}

std::string kindIcon(SourceKind kind) {
    switch (kind) {
        case SourceKind::http:
        case SourceKind::webdav:
            return "globe";
        case SourceKind::smb:
        case SourceKind::nfs:
            return "externaldrive.connected.to.line.below";
        case SourceKind::ftp:
        case SourceKind::ftps:
        case SourceKind::sftp:
            return "server.rack";
        case SourceKind::s3:
            return "externaldrive.badge.icloud";
        case SourceKind::jellyfin:
        case SourceKind::emby:
        case SourceKind::plex:
            return "play.tv";
        case SourceKind::nextcloud:
            return "cloud";
    }
    // Reached only by a kind that no case above names; serverSymbol falls back to the same symbol.
    return "server.rack";
}

std::string serverSymbol(std::string_view kind) {
    const auto known = sourceKindFromRawValue(kind);
    return known ? kindIcon(*known) : "server.rack";
}

std::string streamSymbol(std::string_view kind) {
    if (kind == "master") return "square.stack.3d.up";
    if (kind == "playlist") return "list.bullet.rectangle";
    if (kind == "tvheadend") return "tv";
    return "dot.radiowaves.left.and.right";
}

std::string addressLine(const std::optional<std::string>& username, const std::string& address) {
    // Tests whether a name is present, not whether it has text.
    if (!username) return address;
    return *username + " \u00B7 " + address;
}

std::vector<RowBadge> serverBadges(const ServerListing::Entry& server) {
    std::vector<RowBadge> badges;
    // Added before the kind badge so that it comes first in the row, and it is the only one here
    // with a symbol and the accent colour.
    if (server.fromCompanion) badges.push_back({platformText("ThisComputer"), "desktopcomputer", true});
    if (const auto known = sourceKindFromRawValue(server.kind)) {
        badges.push_back({std::string(shortLabel(*known)), "", false});
    } else {
        // An unknown kind still gets a badge, made from its raw text: "foo" becomes "FOO".
        std::string upper = server.kind;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        badges.push_back({upper, "", false});
    }
    return badges;
}

std::vector<RowBadge> streamBadges(const StreamListing::Entry& stream) {
    // An empty detail is treated like a missing one, since it would otherwise draw a badge without
    // text.
    if (!stream.detail || stream.detail->empty()) return {};
    return {{*stream.detail, "", false}};
}

}  // namespace velmora::ui
