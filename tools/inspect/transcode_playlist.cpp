/*
 * Prints the master or media playlist that belongs to a request's plan. The argument shape is
 * checked before the request file is read, so wrong usage throws without touching the file.
 */
#include <iostream>
#include <stdexcept>

#include "tools/inspect/command.h"
#include "tools/inspect/transcode_request.h"
#include "transcode/hls_playlists.h"

namespace velmora::inspect {
namespace {

// transcode-playlist REQUEST.json master URI-PREFIX CODECS
// transcode-playlist REQUEST.json media PREFIX EXTENSION [INIT-NAME]
// The playlist's text exactly; a refusal as JSON (exit 1).
int runTranscodePlaylist(const std::vector<std::string>& args) {
    const bool master = args.size() == 4 && args[1] == "master";
    const bool media = (args.size() == 4 || args.size() == 5) && args[1] == "media";
    if (!master && !media) throw std::invalid_argument("transcode-playlist: see the usage");
    const auto plan = planOrPrintRefusal(readTranscodeRequest(args[0]));
    if (!plan) return 1;
    if (master) {
        // No newline is added, so the output stays byte for byte what the playlist function
        // returned.
        std::cout << transcodeMasterPlaylist(*plan, args[2], args[3]);
    } else {
        // Without a fifth word the playlist function gets no init name, which differs from an
        // empty one.
        const auto initName = args.size() == 5 ? std::optional<std::string>(args[4]) : std::nullopt;
        std::cout << transcodeMediaPlaylist(*plan, args[2], args[3], initName);
    }
    return 0;
}

const Registration transcodePlaylistCommand{
    "transcode-playlist", "REQUEST.json master URI-PREFIX CODECS | REQUEST.json media PREFIX EXTENSION [INIT-NAME]",
    runTranscodePlaylist};

}  // namespace
}  // namespace velmora::inspect
