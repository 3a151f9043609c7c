#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
};

// A transfer that gave no usable answer: no connection, a refused scheme
// (only http and https are fetched, on redirects too), a time-out.
class HttpFetchError : public std::runtime_error {
public:
    HttpFetchError(bool timedOut, const std::string& message) : std::runtime_error(message), timedOut_(timedOut) {}
    bool timedOut() const { return timedOut_; }

private:
    bool timedOut_;
};

// Blocking GET; any status code is an answer, not an error. Credentials in
// the URL are used for the first host only and never appear in errors.
FetchResponse fetchHttp(const FetchRequest& request);

// Runs fetches on threads of its own so that a waiting request never holds
// an executor thread; the awaiting coroutine resumes on its own executor.
class HttpClient {
public:
    explicit HttpClient(std::size_t threads = 8) : pool_(threads) {}
    // Waits for the transfers under way; each is bounded by its time-out.
    ~HttpClient() { pool_.join(); }
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    asio::awaitable<FetchResponse> fetch(FetchRequest request);

private:
    asio::thread_pool pool_;
};

}  // namespace velmora
