#include "streams/dash_fetcher.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/url/parse.hpp>

#include <algorithm>
#include <utility>

#include "base/ascii_case.h"
#include "base/direct_fetch.h"
#include "base/local_addresses.h"
#include "base/log.h"
#include "streams/dash_http_rules.h"
#include "streams/dash_url.h"

namespace velmora {
namespace {

// Answers carry at most this many bytes; one more tells that the cap was passed.
std::size_t capPlusOne(std::size_t cap) { return cap + 1; }

std::string hostOf(std::string_view url) {
    const auto parsed = boost::urls::parse_uri_reference(url);
    if (!parsed || !parsed->has_authority()) return "?";
    return std::string(parsed->encoded_host_and_port());
}

// Every failure of a relay fetch is logged once, here, with the origin's host.
void logFailure(std::string_view url, std::string_view cause) {
    serverLog().error("Relay fetch from %{public}s failed: %{public}s", hostOf(url), std::string(cause));
}

[[noreturn]] void throwLogged(std::string_view url, DASHManifest::Failure failure) {
    logFailure(url, failure.sentence());
    throw failure;
}

[[noreturn]] void rethrowAsUserError(const std::exception_ptr& failure, std::string_view url) {
    try {
        std::rethrow_exception(failure);
    } catch (const AddressRefusedError& refused) {
        serverLog().error("Relay refused %{public}s%{public}s: it is beyond what the stream's manifest may reach",
                          refused.host(), refused.address().empty() ? std::string() : " at " + refused.address());
        throw DASHManifest::Failure::unsupported(std::string(dashAddressMessage));
    } catch (const HttpFetchError& error) {
        // curl refuses another scheme on a redirect itself; say so in the relay's words.
        if (std::string_view(error.what()).find("Protocol") != std::string_view::npos &&
            std::string_view(error.what()).find("not supported") != std::string_view::npos)
            throwLogged(url, DASHManifest::Failure::unsupported(std::string(dashSchemeMessage)));
        logFailure(url, error.what());
        throw DASHFetchFailure(error.timedOut(), error.what());
    }
}

[[noreturn]] void throwTooLarge(const std::string& url, const DASHFetcher& fetcher) {
    throwLogged(url, DASHManifest::Failure::unsupported(urlLastPathComponent(url) + " is larger than " +
                                                        std::to_string(fetcher.maxSegmentBytes >> 20) + " MiB."));
}

[[noreturn]] void throwShorter(const std::string& url) {
    throwLogged(url, DASHManifest::Failure::unsupported(urlLastPathComponent(url) + " is shorter than its index says."));
}

void checkStatus(long status, const std::string& url) {
    try {
        checkHTTPStatus(static_cast<int>(status), url);
    } catch (const DASHManifest::Failure& failure) {
        throwLogged(url, failure);
    }
}

std::vector<std::uint16_t> ownPortsOf(const DASHFetcher& fetcher) {
    return fetcher.ownPorts ? fetcher.ownPorts() : std::vector<std::uint16_t>{};
}

// The address rule of every relay request. This program's share routes stay
// in reach of any stream (a manifest in a share names its segments there, on
// whichever of this computer's addresses it was asked by); its other routes
// never are (`isFetchableRoute`).
void applyReach(FetchRequest& request, const DASHFetcher& fetcher) {
    auto ports = ownPortsOf(fetcher);
    request.reach = fetcher.reach;
    request.allowURL = [ports](std::string_view url) { return isFetchableRoute(url, ports); };
    request.allowAnyway = [ports](const asio::ip::address& address, std::uint16_t port) {
        if (std::find(ports.begin(), ports.end(), port) == ports.end()) return false;
        return addressClass(address) == AddressClass::loopback || isOwnAddress(address.to_string());
    };
}

boost::asio::awaitable<FetchResponse> fetch(const DASHFetcher& fetcher, FetchRequest request) {
    std::exception_ptr failure;
    const std::string url = request.url;
    try {
        FetchResponse response = co_await fetcher.client->fetch(std::move(request));
        co_return response;
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowAsUserError(failure, url);
}

FetchRequest rangeRequest(const std::string& url, const std::optional<DASHByteRange>& range,
                          const DASHFetcher& fetcher) {
    FetchRequest request;
    request.url = url;
    if (range) request.range = std::make_pair(range->first, range->last);
    request.timeout = fetcher.rangeTimeout;
    request.totalTimeout = fetcher.rangeDeadline;
    request.maxBodyBytes = capPlusOne(fetcher.maxSegmentBytes);
    request.cutRangeFromWholeAnswer = true;
    applyReach(request, fetcher);
    return request;
}

// The range's bytes of a whole answer to `rangeRequest`.
std::string rangeBytes(FetchResponse response, const std::string& url, const std::optional<DASHByteRange>& range,
                       const DASHFetcher& fetcher) {
    checkStatus(response.status, url);
    if (response.body.size() > fetcher.maxSegmentBytes) throwTooLarge(url, fetcher);
    if (response.cutToRange) {
        if (response.body.empty()) throwShorter(url);
        return std::move(response.body);
    }
    try {
        return rangeOfAnswer(static_cast<int>(response.status), std::move(response.body), range, url);
    } catch (const DASHManifest::Failure& failure) {
        throwLogged(url, failure);
    }
}

// How many bytes the relayed range has, from the answer's length: a 200
// answer to a ranged request is the whole resource, cut to the range.
std::optional<std::int64_t> relayedLength(const FetchStream& stream, const std::optional<DASHByteRange>& range,
                                          const std::string& url) {
    const auto length = stream.contentLength();
    if (!length || !range || stream.response().status != 200) return length;
    // A last byte at the largest value means "to the end"; adding 1 would overflow.
    const std::int64_t end = range->last >= *length - 1 ? *length : range->last + 1;
    if (range->first < 0 || range->first >= end) throwShorter(url);
    return end - range->first;
}

// A relayed body as the connection reads it: the transfer's pieces, passed on
// as they are, with the failures said in the relay's words and the cap kept
// for an answer without a length.
// A relayed body, from curl's transfer or straight from the origin's socket
// (see base/direct_fetch.h), its failures said as the relay says them.
class RelayedStream final : public ByteStream, public SocketSplicer {
public:
    RelayedStream(std::shared_ptr<ByteStream> source, std::string url, DASHFetcher fetcher, std::shared_ptr<void> slot)
        : source_(std::move(source)), url_(std::move(url)), fetcher_(std::move(fetcher)), slot_(std::move(slot)) {}
    // The transfer ends before the slot is given to the next one.
    ~RelayedStream() override { source_.reset(); }

    boost::asio::awaitable<std::vector<std::string>> read() override {
        if (!ahead_.empty()) co_return std::exchange(ahead_, {});
        std::vector<std::string> pieces;
        std::exception_ptr failure;
        try {
            pieces = co_await source_->read();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) rethrowAsUserError(failure, url_);
        for (const auto& piece : pieces) seen_ += piece.size();
        if (seen_ > fetcher_.maxSegmentBytes) throwTooLarge(url_, fetcher_);
        co_return pieces;
    }
    void recycle(std::vector<std::string> pieces) override { source_->recycle(std::move(pieces)); }
    SocketSplicer* splicer() override { return source_->splicer() ? this : nullptr; }

    boost::asio::awaitable<Moved> moveTo(int to, std::size_t most) override {
        Moved moved;
        std::exception_ptr failure;
        try {
            moved = co_await source_->splicer()->moveTo(to, most);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) rethrowAsUserError(failure, url_);
        co_return moved;
    }

    // Reads the first pieces ahead of the answer; false when there are none.
    boost::asio::awaitable<bool> readAhead() {
        ahead_ = co_await read();
        co_return !ahead_.empty();
    }

private:
    std::shared_ptr<ByteStream> source_;
    std::string url_;
    DASHFetcher fetcher_;
    std::shared_ptr<void> slot_;
    std::size_t seen_ = 0;
    std::vector<std::string> ahead_;
};

// Appends the stream's bytes until they end.
boost::asio::awaitable<void> readToEnd(ByteStream& stream, std::string& bytes) {
    while (true) {
        auto pieces = co_await stream.read();
        if (pieces.empty()) break;
        for (const auto& piece : pieces) bytes += piece;
    }
}

}  // namespace

std::shared_ptr<void> RelaySlots::token() {
    return std::shared_ptr<void>(nullptr, [self = shared_from_this()](void*) { self->release(); });
}

void RelaySlots::release() {
    std::function<void()> next;
    {
        std::lock_guard lock(mutex_);
        if (waiting_.empty()) {
            ++free_;
            return;
        }
        next = std::move(waiting_.front());
        waiting_.pop_front();
    }
    // The slot goes straight to the oldest waiter.
    next();
}

namespace {

struct InitiateSlot {
    std::mutex& mutex;
    std::size_t& free;
    std::deque<std::function<void()>>& waiting;

    template <typename Handler>
    void operator()(Handler handler) const {
        auto work = boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
        auto held = std::make_shared<std::pair<Handler, decltype(work)>>(std::move(handler), std::move(work));
        auto resume = [held] {
            auto executor = held->second.get_executor();
            boost::asio::post(executor, [held] {
                auto handler = std::move(held->first);
                held->second.reset();
                std::move(handler)();
            });
        };
        {
            std::lock_guard lock(mutex);
            if (free == 0) {
                waiting.push_back(std::move(resume));
                return;
            }
            --free;
        }
        resume();
    }
};

}  // namespace

boost::asio::awaitable<std::shared_ptr<void>> RelaySlots::acquire() {
    // Kept alive by the caller's token to come; made before the co_await, not inside it.
    const auto self = shared_from_this();
    InitiateSlot initiation{mutex_, free_, waiting_};
    auto waited = boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(std::move(initiation),
                                                                                          boost::asio::use_awaitable);
    co_await std::move(waited);
    co_return self->token();
}

std::shared_ptr<void> RelaySlots::tryAcquire() {
    {
        std::lock_guard lock(mutex_);
        if (free_ == 0) return nullptr;
        --free_;
    }
    return token();
}

DASHFetcher DASHFetcher::over(std::shared_ptr<HttpClient> client,
                              std::function<std::vector<std::uint16_t>()> ownPorts) {
    DASHFetcher fetcher;
    fetcher.client = std::move(client);
    fetcher.ownPorts = std::move(ownPorts);
    fetcher.slots = std::make_shared<RelaySlots>(RelaySlots::productLimit);
    return fetcher;
}

void requireHTTPScheme(std::string_view url) {
    const auto parsed = boost::urls::parse_uri(url);
    if (parsed) {
        const std::string scheme = asciiLowercased(std::string(parsed->scheme()));
        if (scheme == "http" || scheme == "https") return;
    }
    throwLogged(url, DASHManifest::Failure::unsupported(std::string(dashSchemeMessage)));
}

bool isOnOwnPort(std::string_view url, const std::vector<std::uint16_t>& ownPorts) {
    const auto parsed = boost::urls::parse_uri(url);
    if (!parsed) return false;
    const std::string scheme = asciiLowercased(std::string(parsed->scheme()));
    const std::uint16_t port = parsed->has_port() ? parsed->port_number() : (scheme == "https" ? 443 : 80);
    return std::find(ownPorts.begin(), ownPorts.end(), port) != ownPorts.end();
}

bool isFetchableRoute(std::string_view url, const std::vector<std::uint16_t>& ownPorts) {
    const auto parsed = boost::urls::parse_uri(url);
    if (!parsed) return false;
    if (!isOnOwnPort(url, ownPorts)) return true;
    // The router's first path component, decoded as the router decodes it.
    const auto segments = parsed->segments();
    if (segments.empty()) return true;
    const std::string first = *segments.begin();
    return first != "dash" && first != "hls" && first != "s" && first != "api";
}

boost::asio::awaitable<FetchedManifest> fetchManifest(std::string url, DASHFetcher fetcher) {
    requireHTTPScheme(url);
    FetchRequest request;
    request.url = url;
    request.timeout = fetcher.manifestTimeout;
    request.totalTimeout = fetcher.manifestDeadline;
    request.maxBodyBytes = capPlusOne(fetcher.maxManifestBytes);
    applyReach(request, fetcher);
    request.narrowReachPerHop = true;
    FetchResponse response = co_await fetch(fetcher, std::move(request));
    checkStatus(response.status, url);
    if (response.body.size() > fetcher.maxManifestBytes)
        throwLogged(url, DASHManifest::Failure::unsupported("The DASH manifest is larger than " +
                                                            std::to_string(fetcher.maxManifestBytes >> 20) + " MiB."));
    const std::string finalURL = response.url.empty() ? url : response.url;
    AddressReach reach = response.reach.value_or(AddressReach::publicOnly);
    // Served by this program: a file in a share, which may lead to the local
    // network but never back to this computer's loopback services.
    boost::system::error_code invalid;
    const auto address = asio::ip::make_address(response.address, invalid);
    if (isOnOwnPort(finalURL, ownPortsOf(fetcher)) && !invalid && (addressClass(address) == AddressClass::loopback || isOwnAddress(response.address)))
        reach = narrower(reach, AddressReach::local);
    co_return FetchedManifest{std::move(response.body), finalURL, reach};
}

boost::asio::awaitable<std::string> fetchRange(std::string url, std::optional<DASHByteRange> range,
                                               DASHFetcher fetcher) {
    requireHTTPScheme(url);
    FetchResponse response = co_await fetch(fetcher, rangeRequest(url, range, fetcher));
    co_return rangeBytes(std::move(response), url, range, fetcher);
}

boost::asio::awaitable<DASHSegmentBody> openRange(std::string url, std::optional<DASHByteRange> range,
                                                  DASHFetcher fetcher) {
    DASHSegmentBody body = co_await finishRange(startRange(std::move(url), range, std::move(fetcher)));
    co_return body;
}

DASHRangeStart startRange(std::string url, std::optional<DASHByteRange> range, DASHFetcher fetcher) {
    requireHTTPScheme(url);
    // A plain-HTTP range is asked for by `finishRange`, on the caller's executor.
    if (takesDirectFetch(rangeRequest(url, range, fetcher)))
        return DASHRangeStart{std::move(url), range, std::move(fetcher), nullptr, nullptr};
    auto stream = fetcher.client->start(rangeRequest(url, range, fetcher));
    return DASHRangeStart{std::move(url), range, std::move(fetcher), std::move(stream), nullptr};
}

boost::asio::awaitable<DASHSegmentBody> finishRange(DASHRangeStart started) {
    auto& [url, range, fetcher, stream, slot] = started;
    std::exception_ptr failure;
    if (!stream) {
        // Its bytes go from the origin's socket to the client's without a copy
        // here; an answer that path does not pass on is curl's, from the hop it came from.
        DirectStart begun;
        try {
            FetchRequest request = rangeRequest(url, range, fetcher);
            begun = co_await startDirectFetch(*fetcher.client, std::move(request));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) rethrowAsUserError(failure, url);
        if (auto* direct = std::get_if<DirectFetch>(&begun)) {
            checkStatus(direct->status, url);
            if (direct->length > static_cast<std::int64_t>(fetcher.maxSegmentBytes)) throwTooLarge(url, fetcher);
            auto relayed = std::make_shared<RelayedStream>(std::move(direct->body), url, fetcher, std::move(slot));
            co_return DASHSegmentBody{direct->length, {}, std::move(relayed)};
        }
        stream = fetcher.client->start(std::move(std::get<FetchRequest>(begun)));
    }
    try {
        co_await stream->begun();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) rethrowAsUserError(failure, url);
    checkStatus(stream->response().status, url);
    const auto length = relayedLength(*stream, range, url);
    if (length && *length > static_cast<std::int64_t>(fetcher.maxSegmentBytes)) throwTooLarge(url, fetcher);
    auto relayed = std::make_shared<RelayedStream>(stream, url, fetcher, slot);
    // Without a length the body goes on as it arrives; only an answer that
    // brings none of the range asked for is refused before it begins.
    if (!length && range && stream->response().status == 200) {
        const bool any = co_await relayed->readAhead();
        if (!any) throwShorter(url);
    }
    co_return DASHSegmentBody{length, {}, std::move(relayed)};
}

boost::asio::awaitable<std::string> segmentBytes(DASHSegmentBody body) {
    if (!body.stream) co_return std::move(body.bytes);
    std::string bytes;
    if (body.length) bytes.reserve(static_cast<std::size_t>(*body.length));
    co_await readToEnd(*body.stream, bytes);
    co_return bytes;
}

}  // namespace velmora
