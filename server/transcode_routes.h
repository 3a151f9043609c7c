#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>

#include "http/http_message.h"

namespace velmora {

class TranscodeService;

// "/hls/<id>/<name>": the playlists, segments and subtitles of a transcode.
// Never throws.
boost::asio::awaitable<HttpResponse> routeTranscode(HttpRequest request, std::string id, std::string name,
                                                    TranscodeService& transcoder);

}  // namespace velmora
