#pragma once

// Every HTTP request of the stream relay: the manifest and byte ranges of
// segments, over the client the program hands it (app/services: the one
// client of every blocking HTTP call).
//
//   DASHFetcher fetcher = DASHFetcher::over(client);
//   auto [body, baseURL] = co_await fetchManifest(url, fetcher);
//   std::string bytes = co_await fetchRange(segmentURL, DASHByteRange{0, 899}, fetcher);
//
// Only http and https are fetched, on redirects too. Failures are user errors:
// `DASHManifest::Failure` (unsupported) for a refused scheme, an error status,
// a short or oversized answer; `DASHFetchFailure` when no answer came.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "base/http_fetch.h"
#include "base/user_error.h"
#include "streams/dash_manifest.h"
#include "streams/stream_service.h"

namespace velmora {

// A transfer that gave no answer (no connection, a time-out); the sentence is the transfer's own.
class DASHFetchFailure : public UserError {
public:
    DASHFetchFailure(bool timedOut, const std::string& sentence) : UserError(sentence), timedOut_(timedOut) {}
    bool timedOut() const { return timedOut_; }

private:
    bool timedOut_;
};

struct DASHFetcher {
    // Copies share the one client.
    std::shared_ptr<HttpClient> client;

    // Time-outs are idle time-outs: a large answer that keeps arriving is never cut.
    std::chrono::milliseconds manifestTimeout = std::chrono::seconds(20);
    std::chrono::milliseconds rangeTimeout = std::chrono::seconds(30);
    std::size_t maxManifestBytes = 16 << 20;
    std::size_t maxSegmentBytes = 256 << 20;

    // The product's limits over `client`.
    static DASHFetcher over(std::shared_ptr<HttpClient> client);
};

inline constexpr std::string_view dashSchemeMessage = "The companion fetches DASH streams over HTTP and HTTPS only.";

struct FetchedManifest {
    std::string body;
    // Where redirects ended; relative addresses resolve against it.
    std::string baseURL;
};

boost::asio::awaitable<FetchedManifest> fetchManifest(std::string url, DASHFetcher fetcher);

// The whole resource, or the inclusive `range` of it (cut from a 200 answer
// when the server ignores "Range").
boost::asio::awaitable<std::string> fetchRange(std::string url, std::optional<DASHByteRange> range,
                                               DASHFetcher fetcher);

// The same bytes as `fetchRange`, with the same failures up to the origin's
// answer: once its length is known the bytes are read from the returned
// stream while they arrive (read whole first when the origin gives no length).
boost::asio::awaitable<DASHSegmentBody> openRange(std::string url, std::optional<DASHByteRange> range,
                                                  DASHFetcher fetcher);

// All the bytes of a body from `openRange`, read to their end.
boost::asio::awaitable<std::string> segmentBytes(DASHSegmentBody body);

// `openRange` in two steps: the transfer starts at once (a refused scheme
// throws here), and `finishRange`, awaited elsewhere, waits for the answer.
struct DASHRangeStart {
    std::string url;
    std::optional<DASHByteRange> range;
    DASHFetcher fetcher;
    std::shared_ptr<FetchStream> stream;
};
DASHRangeStart startRange(std::string url, std::optional<DASHByteRange> range, DASHFetcher fetcher);
boost::asio::awaitable<DASHSegmentBody> finishRange(DASHRangeStart started);

// Throws `DASHManifest::Failure` with `dashSchemeMessage` unless `url` is an http or https address.
void requireHTTPScheme(std::string_view url);

}  // namespace velmora
