#pragma once

// The HLS playlists of a transcode, written from the plan on every request
// and never stored: the master playlist (audio and subtitle renditions and the
// one video variant) and finished (VOD) media playlists that list every slot,
// encoded yet or not. Version 7, a line feed after every line, no blank lines.
// Pure functions; nothing fails.

#include <optional>
#include <string>
#include <string_view>

#include "transcode/transcode_plan.h"

namespace velmora {

// Slot i is "<prefix>_<i>.<extension>"; with `initName` the playlist maps that
// init segment and declares independent segments. Streams use ("v", "m4s",
// "v_init.mp4"); subtitle track k uses ("s<k>", "vtt", none).
std::string transcodeMediaPlaylist(const TranscodePlan& plan, std::string_view prefix, std::string_view extension,
                                   const std::optional<std::string>& initName);

// Rendition URIs start with `uriPrefix` ("/hls/<session id>/"); `videoCodecs`
// is the RFC 6381 codec string of the video's init segment.
std::string transcodeMasterPlaylist(const TranscodePlan& plan, std::string_view uriPrefix,
                                    std::string_view videoCodecs);

}  // namespace velmora
