#pragma once

// A plain-HTTP GET whose body can go from the origin's socket to a client's
// without passing through this process (see `SocketSplicer`), read on the
// caller's executor with no transfer thread. The connection is made by the
// `HttpClient` and checked as its own are (the request's reach, allowURL and
// allowAnyway); once a body was read whole, its connection is kept a while
// for the next request to the same host and port, checked again against
// that request before it is lent.
//
//   auto started = co_await startDirectFetch(client, request);
//   if (auto* left = std::get_if<FetchRequest>(&started)) stream = client.start(*left);
//
// Taken only for a GET over http with a `reach` (so no proxy), without
// credentials in the URL or a body. An error status (400 and up) is
// answered without a body, as is a Content-Length of `maxBodyBytes` or more.
// Redirects are followed here, each hop checked as curl's are, as long as
// they lead to plain http; the request is handed back for curl to make
// when an answer is one this path leaves to it: a redirect elsewhere (its
// URL then the one to ask, its deadline what is left), an interim answer,
// or a range not kept to (200 for a range, 206 for none). A body of any
// framing is read; only one with a length splices.
// Throws as `HttpClient::fetch` does when no connection could be made;
// HttpFetchError ("The connection was lost.", or timed out) when the origin
// gave no answer's head, or past `redirectLimit` redirects. The body's `read`
// and its splicer throw the same when the origin goes quiet for the
// request's `timeout`, passes its `totalTimeout` or closes early.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "base/byte_stream.h"
#include "base/http_fetch.h"

namespace velmora {

struct DirectFetch {
    long status = 0;
    // The Content-Length of a body not chunked.
    std::optional<std::int64_t> length;
    // Its splicer is set when the length is.
    std::shared_ptr<ByteStream> body;
};

// Whether `request` may take this path at all (nothing is sent to tell).
bool takesDirectFetch(const FetchRequest& request);

// The answer, or the request curl is to make instead: `request` itself when it does not take this path.
using DirectStart = std::variant<DirectFetch, FetchRequest>;

asio::awaitable<DirectStart> startDirectFetch(HttpClient& client, FetchRequest request);

}  // namespace velmora
