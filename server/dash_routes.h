#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>

#include "http/http_message.h"

namespace velmora {

class StreamService;

// "/dash/<id>/<name>": the HLS playlists and relayed segments of a DASH
// stream. Never throws.
boost::asio::awaitable<HttpResponse> routeDASH(HttpRequest request, std::string id, std::string name,
                                               StreamService& streams);

}  // namespace velmora
