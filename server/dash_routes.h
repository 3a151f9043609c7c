#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>

#include "http/http_message.h"

namespace velmora {

class StreamService;

// "/dash/<id>/<name>": the HLS playlists and relayed segments of a DASH
// stream. The session's failures become answers; only errors not meant for
// the user are thrown, to the connection's 500 answer.
boost::asio::awaitable<HttpResponse> routeDASH(HttpRequest request, std::string id, std::string name,
                                               StreamService& streams);

}  // namespace velmora
