#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>

#include "http/http_message.h"

namespace velmora {

class TranscodeService;

// "/hls/<id>/<name>": the playlists, segments and subtitles of a transcode.
// The session's failures become answers; only errors not meant for the user
// are thrown, to the connection's 500 answer.
boost::asio::awaitable<HttpResponse> routeTranscode(HttpRequest request, std::string id, std::string name,
                                                    TranscodeService& transcoder);

}  // namespace velmora
