#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>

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
    // Asked once right after accept: an answer refuses the peer, which gets
    // it before anything is read, and the connection closes. Any thread.
    virtual std::optional<HttpResponse> refusePeer(const PeerAddress& peer) const { return std::nullopt; }
};

}  // namespace velmora
