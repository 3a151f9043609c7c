#pragma once

#include <boost/asio/awaitable.hpp>

#include "http/http_message.h"

namespace velmora {

namespace asio = boost::asio;

// The one handler of the HTTP server, called concurrently from every
// connection. It answers every request and never throws.
class RequestHandler {
public:
    virtual ~RequestHandler() = default;
    virtual asio::awaitable<HttpResponse> handleRequest(HttpRequest request) const = 0;
};

}  // namespace velmora
