#pragma once

#include <boost/asio/awaitable.hpp>

#include "http/http_message.h"

namespace velmora {

namespace asio = boost::asio;

// The one handler of the HTTP server, called concurrently from every
// connection. It answers every request; an error it throws is logged by the
// connection and answered 500 "Internal error.", its text never sent.
class RequestHandler {
public:
    virtual ~RequestHandler() = default;
    virtual asio::awaitable<HttpResponse> handleRequest(HttpRequest request) const = 0;
};

}  // namespace velmora
