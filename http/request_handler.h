#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <variant>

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
    // What the connection asks: the answer when it is known at once, else the
    // work that makes it. An answer known at once then costs no coroutine
    // frame. By default, always the work.
    virtual std::variant<HttpResponse, asio::awaitable<HttpResponse>> answerRequest(HttpRequest request) const {
        return handleRequest(std::move(request));
    }
    // Asked once right after accept: an answer refuses the peer, which gets
    // it before anything is read, and the connection closes. Any thread.
    virtual std::optional<HttpResponse> refusePeer(const PeerAddress& peer) const { return std::nullopt; }
};

}  // namespace velmora
