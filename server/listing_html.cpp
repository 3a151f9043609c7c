/*
 * Builds the whole HTML page for one folder as a list of lines, then joins them. The page's fixed
 * head and the style sheet come first, then the breadcrumb, one list item for each entry in the
 * order given, and the script. Names, titles and badge texts are escaped where they are put into
 * markup, so the helpers return finished HTML that must not be escaped again. Nothing is sorted or
 * read from disk here.
 */
#include "server/listing_html.h"

#include "media/video_file_extensions.h"
#include "server/listing_dates.h"
#include "server/listing_style.h"
#include "server/path_segment.h"

namespace velmora {
namespace {

// The letter points at a string literal, so it needs no owner; the badge is finished HTML, empty
// when the row has none.
struct KindPieces {
    const char* classLetter;
    std::string badge;
};

KindPieces kindPieces(const ListingEntry& entry) {
    struct Visitor {
        const ListingEntry& entry;
        KindPieces operator()(const ListingEntry::Transcoded& kind) const {
            return {"t", "<i class=\"b tx\">" + escapeHTML(kind.label) + "</i>"};
        }
        KindPieces operator()(const ListingEntry::Stream&) const { return {"t", "<i class=\"b tx\">MPEG-DASH</i>"}; }
        KindPieces operator()(const ListingEntry::Directory&) const { return {"d", ""}; }
        // Only a plain file shows its detail text as a badge, and its name alone decides between
        // "v" and "f".
        KindPieces operator()(const ListingEntry::File&) const {
            std::string badge = entry.detail ? "<i class=\"b ok\">" + escapeHTML(*entry.detail) + "</i>" : "";
            return {hasVideoExtension(entry.name) ? "v" : "f", std::move(badge)};
        }
    };
    return std::visit(Visitor{entry}, entry.kind);
}

// The target is percent-encoded and also escaped, so a name holding "&"
// still links to itself.
std::string entryLine(const ListingEntry& entry) {
    const KindPieces pieces = kindPieces(entry);
    std::string target = encodePathSegment(entry.name);
    // Added after the encoding so that it stays a separator. The link is relative: it resolves
    // against the address of the page itself.
    if (entry.isDirectory()) target += "/";
    std::string line = "<li class=\"";
    line += pieces.classLetter;
    line += "\">" + pieces.badge + "<a href=\"" + escapeHTML(target) + "\">" + escapeHTML(entry.name) + "</a>";
    line += "<span class=\"m\">";
    if (entry.modified) appendHTMLListingDate(line, *entry.modified);
    line += "</span>";
    line += "<span class=\"s\">" + (entry.size ? std::to_string(*entry.size) : "") + "</span></li>";
    return line;
}

std::string breadcrumb(const std::vector<std::string>& components, const std::string& serverName) {
    std::string crumbs = "<a class=\"c\" href=\"/\">" + escapeHTML(serverName) + "</a>";
    std::string address = "/";
    for (std::size_t i = 0; i < components.size(); ++i) {
        // The address grows by one folder each turn: for "Films", "New" it is "/Films/" and then
        // "/Films/New/". The last component is the page being shown, so it becomes bold text
        // without a link.
        address += encodePathSegment(components[i]) + "/";
        if (i + 1 < components.size())
            crumbs += "<a class=\"c\" href=\"" + escapeHTML(address) + "\">" + escapeHTML(components[i]) + "</a>";
        else
            crumbs += "<b>" + escapeHTML(components[i]) + "</b>";
    }
    return crumbs;
}

}  // namespace

std::string listingHTML(const std::string& title, const std::vector<std::string>& components,
                        const std::vector<ListingEntry>& entries, const std::string& serverName) {
    std::vector<std::string> lines{
        "<!DOCTYPE html>",
        "<html lang=\"en\">",
        "<head>",
        "<meta charset=\"utf-8\">",
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
        "<title>" + escapeHTML(title) + "</title>",
        "<style>",
    };
    for (const auto style : listingStyleSheet()) lines.emplace_back(style);
    lines.insert(lines.end(), {
                                  "</style>",
                                  "</head>",
                                  "<body>",
                                  "<header><div class=\"brand\">Velmora Companion</div><nav>" +
                                      breadcrumb(components, serverName) + "</nav></header>",
                                  entries.empty() ? "<p class=\"empty\">Nothing here yet.</p>" : "",
                                  "<ul>",
                              });
    // An empty folder still gets its list element, with a blank line inside.
    if (entries.empty()) lines.emplace_back();
    for (const auto& entry : entries) lines.push_back(entryLine(entry));
    lines.insert(lines.end(), {"</ul>", "<script>"});
    for (const auto script : listingScript()) lines.emplace_back(script);
    lines.insert(lines.end(), {"</script>", "</body>", "</html>"});

    // Starts at the number of lines to leave room for the newlines: three lines need two, so one
    // byte stays spare and the joining below never has to grow the string.
    std::size_t size = lines.size();
    for (const auto& line : lines) size += line.size();
    std::string page;
    page.reserve(size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) page += '\n';
        page += lines[i];
    }
    return page;
}

}  // namespace velmora
