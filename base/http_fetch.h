#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/address_scope.h"
#include "base/byte_stream.h"
#include "base/growing_pool.h"
#include "base/unique_fd.h"

namespace velmora {

namespace asio = boost::asio;

using FetchHeaders = std::vector<std::pair<std::string, std::string>>;

struct FetchResponse {
    long status = 0;
    // Where redirects ended.
    std::string url;
    // The final answer's headers in the order received.
    FetchHeaders headers;
    std::string body;
    // True when the transfer was ended early (byte cap or `stopWhen`).
    bool stoppedEarly = false;
    // The body is the asked range cut from a 200 answer (see `cutRangeFromWholeAnswer`).
    bool cutToRange = false;
    // The address the final answer came from ("" when unknown).
    std::string address;
    // With `FetchRequest::reach`: how far it stood after the last hop.
    std::optional<AddressReach> reach;
    // With `FetchRequest::connectOnly`: the connection, the caller's now.
    std::shared_ptr<UniqueFd> connection;

    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

struct FetchRequest {
    std::string url;
    // Inclusive byte range, sent as "Range: bytes=first-last".
    std::optional<std::pair<std::int64_t, std::int64_t>> range;
    // Fails the request when no byte arrives for this long (connecting included).
    std::chrono::milliseconds timeout = std::chrono::seconds(20);
    // Reading stops once the body holds this many bytes; those are kept.
    std::optional<std::size_t> maxBodyBytes;
    // Asked once the final answer's headers are in and after each piece of
    // body; true ends the transfer and the response holds what was read.
    std::function<bool(const FetchResponse&)> stopWhen;
    // A server that ignores "Range" answers 200 with the whole resource: keep
    // only the asked bytes of it (they count against `maxBodyBytes`) and stop
    // reading after the last one. The body is empty when the resource ends
    // before the first byte asked for.
    bool cutRangeFromWholeAnswer = false;

    // "GET" when empty; any other method is sent as given.
    std::string method;
    // Sent as given, after the range.
    FetchHeaders headers;
    // Sent as the request body (with its length) when present.
    std::optional<std::string> body;
    // Fails the request after this long in all, however steadily bytes arrive.
    std::optional<std::chrono::milliseconds> totalTimeout;
    // Off: a 3xx is the answer, and the request goes to the URL's host only.
    bool followRedirects = true;
    // Straight to the URL's host, whatever proxy the environment names.
    bool noProxy = false;
    // When set, every connection (redirects included) is checked on the
    // address actually connected to, after the name was resolved, so that a
    // name which later resolves elsewhere cannot slip past; a refused one
    // fails with AddressRefusedError. Redirects are then followed here, one
    // checked hop at a time, and no proxy is used: a proxy would connect for
    // us wherever it resolves.
    std::optional<AddressReach> reach;
    // With `reach`: after each hop the reach narrows to what the address the
    // answer came from grants, so a redirect never leads further than where
    // it was sent from.
    bool narrowReachPerHop = false;
    // Asked with the address of every hop (redirects included); false refuses it.
    std::function<bool(std::string_view url)> allowURL;
    // With `reach`: asked for a connection the reach refuses (never one of
    // the never-reached addresses); true allows it all the same.
    std::function<bool(const asio::ip::address& address, std::uint16_t port)> allowAnyway;
    // Connects, checked as any request is, and sends nothing: the response
    // holds the connection and no answer. Redirects are not followed then.
    bool connectOnly = false;
    // Set from elsewhere to end `fetchHttp`'s transfer; it then fails with
    // operation_aborted. `HttpClient::fetch` uses a flag of its own instead.
    std::shared_ptr<const std::atomic<bool>> cancelled;
};

// What a user reads when nothing took the connection (a closed port, a closed app).
inline constexpr const char* nothingAnswered = "Nothing answered at that address.";
// A connection that closed or failed before the answer was whole.
inline constexpr const char* connectionLost = "The connection was lost.";
inline constexpr const char* requestTimedOut = "The request timed out.";
// The most redirects one request follows, and what it fails with past them.
inline constexpr int redirectLimit = 10;
inline constexpr const char* tooManyRedirects = "Maximum (10) redirects followed";

// A transfer that gave no usable answer: no connection, a refused scheme
// (only http and https are fetched, on redirects too), a time-out.
class HttpFetchError : public std::runtime_error {
public:
    HttpFetchError(bool timedOut, const std::string& message) : std::runtime_error(message), timedOut_(timedOut) {}
    bool timedOut() const { return timedOut_; }

private:
    bool timedOut_;
};

// A connection the request's `reach` or `allowURL` did not allow.
class AddressRefusedError : public HttpFetchError {
public:
    AddressRefusedError(std::string host, std::string address)
        : HttpFetchError(false, "The address of " + host + " may not be used."), host_(std::move(host)),
          address_(std::move(address)) {}
    // The URL's host, and the address refused ("" when the URL itself was).
    const std::string& host() const { return host_; }
    const std::string& address() const { return address_; }

private:
    std::string host_;
    std::string address_;
};

// Blocking request (GET unless the request names a method); any status code is an
// answer, not an error. Credentials in the URL are used for the first host only and
// never appear in errors. Throws HttpFetchError, or boost::system::system_error
// operation_aborted once `cancelled` is set.
FetchResponse fetchHttp(const FetchRequest& request);

struct FetchChannel;

// A transfer whose body is read while it arrives (`HttpClient::start`). The
// transfer waits while `bufferedBytes` are unread, and ends when the stream
// is dropped.
class FetchStream final : public ByteStream {
public:
    // The transfer reads up to this many bytes at a time, and a piece holds up to as many.
    static constexpr std::size_t pieceBytes = 256 * 1024;
    // Room for a whole video segment of usual size, so that a slow reader
    // seldom keeps the transfer's thread from other fetches.
    static constexpr std::size_t bufferedBytes = 8 * 1024 * 1024;
    // Pieces taken back by `recycle` and kept, for the whole program, for later transfers' bytes.
    static constexpr std::size_t spareLimit = 16;
    // While more of the body is already on its way, a waiting reader is
    // woken once this many bytes are unread (the first bytes go at once).
    static constexpr std::size_t wakeBytes = 1024 * 1024;

    explicit FetchStream(std::shared_ptr<FetchChannel> channel);
    ~FetchStream() override;
    FetchStream(const FetchStream&) = delete;
    FetchStream& operator=(const FetchStream&) = delete;

    // Resumes once the final answer's headers are in; throws as
    // `HttpClient::fetch` does when no answer came.
    asio::awaitable<void> begun();

    // Once begun: the final answer's status, URL and headers; its body is read by `read`.
    const FetchResponse& response() const { return response_; }
    // The answer's Content-Length, when it gave one.
    std::optional<std::int64_t> contentLength() const { return contentLength_; }

    // Throws HttpFetchError when the transfer failed. A transfer ended early
    // (byte cap, cut range) ends the bytes without failing.
    asio::awaitable<std::vector<std::string>> read() override;
    void recycle(std::vector<std::string> pieces) override;

private:
    std::shared_ptr<FetchChannel> channel_;
    FetchResponse response_;
    std::optional<std::int64_t> contentLength_;
};

// Runs fetches on threads for blocking work so that a waiting request never
// holds an executor thread; the awaiting coroutine resumes on its own executor.
class HttpClient {
public:
    // Transfers run on `blockingCalls`, a pool that outlives the client (the
    // program's, from app/executors). Prepares curl first, so that the pool,
    // joined before exit, ends its transfers before curl's and OpenSSL's
    // global state goes away.
    explicit HttpClient(asio::any_io_executor blockingCalls);
    // Over a growing pool of its own, of at most `threads` (tools and tests).
    explicit HttpClient(std::size_t threads = 8);
    // With a pool of its own, waits for the transfers under way; each is bounded by its time-out.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Cancelling the awaiting coroutine (Asio's per-operation cancellation) ends the
    // transfer within about a second and throws operation_aborted.
    asio::awaitable<FetchResponse> fetch(FetchRequest request);
    // The same request started at once, its body read from the stream while
    // it arrives: await the stream's `begun`, which throws as `fetch` does
    // when no answer came. `stopWhen` is not asked.
    std::shared_ptr<FetchStream> start(FetchRequest request);

    // Every later request's hops are asked of `allowURL` too, besides their own
    // `allowURL`; a refused one fails with AddressRefusedError. Set before the
    // first request (tests keep their traffic on this computer with it).
    void confineTo(std::function<bool(std::string_view url)> allowURL) { confinement_ = std::move(allowURL); }
    // `request` as this client sends it, its confinement included.
    FetchRequest confined(FetchRequest request) const;

private:
    std::function<bool(std::string_view url)> confinement_;
    std::unique_ptr<GrowingPool> ownPool_;
    asio::any_io_executor pool_;
};

}  // namespace velmora
