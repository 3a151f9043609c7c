#pragma once

// Every HTTP request of the stream relay: the manifest and byte ranges of
// segments, over the client the program hands it (app/services: the one
// client of every blocking HTTP call).
//
//   DASHFetcher fetcher = DASHFetcher::over(client);
//   auto [body, baseURL] = co_await fetchManifest(url, fetcher);
//   std::string bytes = co_await fetchRange(segmentURL, DASHByteRange{0, 899}, fetcher);
//
// Only http and https are fetched, on redirects too, and only addresses the
// fetcher's reach allows (see base/address_scope.h), checked on every
// connection. Failures are user errors that name their cause, each logged
// with the origin's host: `DASHManifest::Failure` (unsupported) for a refused
// scheme or address, an error status, a short or oversized answer;
// `DASHFetchFailure` when no answer came in time.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

// At most `limit` relayed bodies in flight at once, across every session;
// more wait their turn, first come first served. Each holds an origin
// connection while its client reads it, and through curl (https, say) a
// transfer thread and up to a stream's buffer of memory too.
class RelaySlots : public std::enable_shared_from_this<RelaySlots> {
public:
    static constexpr std::size_t productLimit = 8;
    explicit RelaySlots(std::size_t limit) : free_(limit) {}

    // Resumes on the caller's executor once a slot is free; the slot is held
    // until the returned token is dropped.
    boost::asio::awaitable<std::shared_ptr<void>> acquire();
    // A slot at once when one is free, else none (nobody waits then: a freed
    // slot goes straight to the oldest waiter).
    std::shared_ptr<void> tryAcquire();

private:
    void release();
    std::shared_ptr<void> token();

    std::mutex mutex_;
    std::size_t free_;
    std::deque<std::function<void()>> waiting_;
};

struct DASHFetcher {
    // Copies share the one client.
    std::shared_ptr<HttpClient> client;
    // Copies share the slots; none: no limit.
    std::shared_ptr<RelaySlots> slots;

    // Idle time-outs: the origin went quiet for this long.
    std::chrono::milliseconds manifestTimeout = std::chrono::seconds(20);
    std::chrono::milliseconds rangeTimeout = std::chrono::seconds(30);
    // Deadlines for the whole transfer, so that an origin dripping a byte now
    // and then cannot hold a transfer thread for good.
    std::chrono::milliseconds manifestDeadline = std::chrono::seconds(30);
    std::chrono::milliseconds rangeDeadline = std::chrono::seconds(120);
    std::size_t maxManifestBytes = 16 << 20;
    std::size_t maxSegmentBytes = 256 << 20;

    // Where connections may go. A session narrows it to what its manifest's
    // own address grants; before that, any address but the never-reached ones.
    AddressReach reach = AddressReach::loopback;
    // The ports this program serves on: of them only the share routes are
    // fetched, whatever the reach (a manifest in a share names its segments
    // there), never the stream, transcode, sent-file or info routes.
    std::function<std::vector<std::uint16_t>()> ownPorts;

    // The product's limits over `client`.
    static DASHFetcher over(std::shared_ptr<HttpClient> client,
                            std::function<std::vector<std::uint16_t>()> ownPorts = {});
};

inline constexpr std::string_view dashSchemeMessage = "The companion fetches DASH streams over HTTP and HTTPS only.";

inline constexpr std::string_view dashAddressMessage =
    "This stream points to an address on this computer or network that it may not use.";

struct FetchedManifest {
    std::string body;
    // Where redirects ended; relative addresses resolve against it.
    std::string baseURL;
    // How far the manifest's own addresses may lead: what the address it came
    // from grants, and no more than private and link-local ones for a manifest
    // served by this program (a file in a share).
    AddressReach reach = AddressReach::publicOnly;
};

boost::asio::awaitable<FetchedManifest> fetchManifest(std::string url, DASHFetcher fetcher);

// The whole resource, or the inclusive `range` of it (cut from a 200 answer
// when the server ignores "Range").
boost::asio::awaitable<std::string> fetchRange(std::string url, std::optional<DASHByteRange> range,
                                               DASHFetcher fetcher);

// The same bytes as `fetchRange`, with the same failures up to the origin's
// answer and its first bytes: the rest is read from the returned stream while
// it arrives, of a known length when the origin gave one. A stream without a
// length fails once it passes the cap; any stream's failure names its cause.
boost::asio::awaitable<DASHSegmentBody> openRange(std::string url, std::optional<DASHByteRange> range,
                                                  DASHFetcher fetcher);

// All the bytes of a body from `openRange`, read to their end.
boost::asio::awaitable<std::string> segmentBytes(DASHSegmentBody body);

// `openRange` in two steps: `startRange` starts the transfer at once (a
// refused scheme throws here), and `finishRange`, awaited elsewhere, waits
// for the answer. A plain-HTTP range is asked for by `finishRange` itself, on
// its caller's executor, and its body (with a length) can go from socket to
// socket (`ByteStream::splicer`); an answer that path leaves (a redirect, a
// range not kept to) is asked for again through the client.
struct DASHRangeStart {
    std::string url;
    std::optional<DASHByteRange> range;
    DASHFetcher fetcher;
    std::shared_ptr<FetchStream> stream;
    // The slot held while the body is relayed (see `RelaySlots`).
    std::shared_ptr<void> slot;
};
DASHRangeStart startRange(std::string url, std::optional<DASHByteRange> range, DASHFetcher fetcher);
boost::asio::awaitable<DASHSegmentBody> finishRange(DASHRangeStart started);

// Throws `DASHManifest::Failure` with `dashSchemeMessage` unless `url` is an http or https address.
void requireHTTPScheme(std::string_view url);

// False for an address on one of `ownPorts` whose route is not a share's
// ("/dash/...", "/hls/...", "/s/...", "/api/..."), whatever its host.
bool isFetchableRoute(std::string_view url, const std::vector<std::uint16_t>& ownPorts);
// Whether the address's port, given or the scheme's, is one of `ownPorts`.
bool isOnOwnPort(std::string_view url, const std::vector<std::uint16_t>& ownPorts);

}  // namespace velmora
