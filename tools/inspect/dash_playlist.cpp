/*
 * Prints a DASH-derived playlist, master or media, from a JSON file of tracks or entries, exactly
 * as the library function returns it. The word count and the first word choose the form, and a
 * mismatch ends in the usage error.
 */
#include <nlohmann/json.hpp>

#include <iostream>
#include <stdexcept>

#include "streams/dash_playlists.h"
#include "tools/inspect/command.h"
#include "tools/inspect/dash_input.h"

namespace velmora::inspect {
namespace {

// dash-playlist master TRACKS.json TITLE PREFIX
// dash-playlist media ENTRIES.json MEDIA-SEQUENCE DISCONTINUITY-SEQUENCE live|vod
// The playlist text, byte for byte.
int runDASHPlaylist(const std::vector<std::string>& args) {
    if (args.size() == 4 && args[0] == "master") {
        const auto tracks = readInputJSON(args[1]).get<std::vector<DASHTrack>>();
        // No newline is added, since the output has to match the playlist byte for byte.
        std::cout << dashMasterPlaylist(args[2], tracks, args[3]);
        return 0;
    }
    if (args.size() == 5 && args[0] == "media" && (args[4] == "live" || args[4] == "vod")) {
        const auto entries = readInputJSON(args[1]).get<std::vector<DASHMediaEntry>>();
        // integerArgument takes the whole word or throws, so "12x" is refused instead of being
        // read as 12. The last argument is true for live and false for vod, as the condition above
        // admits no other word.
        std::cout << dashMediaPlaylist(entries, integerArgument(args[2], "MEDIA-SEQUENCE"),
                                       integerArgument(args[3], "DISCONTINUITY-SEQUENCE"), args[4] == "live");
        return 0;
    }
    throw std::invalid_argument(
        "usage: dash-playlist master TRACKS.json TITLE PREFIX | media ENTRIES.json MEDIA-SEQUENCE "
        "DISCONTINUITY-SEQUENCE live|vod");
}

const Registration dashPlaylistCommand{
    "dash-playlist",
    "master TRACKS.json TITLE PREFIX | media ENTRIES.json MEDIA-SEQUENCE DISCONTINUITY-SEQUENCE live|vod",
    runDASHPlaylist};

}  // namespace
}  // namespace velmora::inspect
