#include "streams/dash_fetcher.h"

#include <boost/url/parse.hpp>

#include "base/ascii_case.h"
#include "streams/dash_http_rules.h"
#include "streams/dash_url.h"

namespace velmora {
namespace {

// Answers carry at most this many bytes; one more tells that the cap was passed.
std::size_t capPlusOne(std::size_t cap) { return cap + 1; }

[[noreturn]] void rethrowAsUserError(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const HttpFetchError& error) {
        // curl refuses another scheme on a redirect itself; say so in the relay's words.
        if (std::string_view(error.what()).find("Protocol") != std::string_view::npos &&
            std::string_view(error.what()).find("not supported") != std::string_view::npos)
            throw DASHManifest::Failure::unsupported(std::string(dashSchemeMessage));
        throw DASHFetchFailure(error.timedOut(), error.what());
    }
}

boost::asio::awaitable<FetchResponse> fetch(const DASHFetcher& fetcher, FetchRequest request) {
    std::exception_ptr failure;
    try {
        FetchResponse response = co_await fetcher.client->fetch(std::move(request));
        co_return response;
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowAsUserError(failure);
}

FetchRequest rangeRequest(const std::string& url, const std::optional<DASHByteRange>& range,
                          const DASHFetcher& fetcher) {
    FetchRequest request;
    request.url = url;
    if (range) request.range = std::make_pair(range->first, range->last);
    request.timeout = fetcher.rangeTimeout;
    request.maxBodyBytes = capPlusOne(fetcher.maxSegmentBytes);
    request.cutRangeFromWholeAnswer = true;
    return request;
}

[[noreturn]] void throwTooLarge(const std::string& url, const DASHFetcher& fetcher) {
    throw DASHManifest::Failure::unsupported(urlLastPathComponent(url) + " is larger than " +
                                             std::to_string(fetcher.maxSegmentBytes >> 20) + " MiB.");
}

[[noreturn]] void throwShorter(const std::string& url) {
    throw DASHManifest::Failure::unsupported(urlLastPathComponent(url) + " is shorter than its index says.");
}

// The range's bytes of a whole answer to `rangeRequest`.
std::string rangeBytes(FetchResponse response, const std::string& url, const std::optional<DASHByteRange>& range,
                       const DASHFetcher& fetcher) {
    checkHTTPStatus(static_cast<int>(response.status), url);
    if (response.body.size() > fetcher.maxSegmentBytes) throwTooLarge(url, fetcher);
    if (response.cutToRange) {
        if (response.body.empty()) throwShorter(url);
        return std::move(response.body);
    }
    return rangeOfAnswer(static_cast<int>(response.status), std::move(response.body), range, url);
}

// Appends the stream's bytes until they end; fails as a fetch does.
boost::asio::awaitable<void> readToEnd(ByteStream& stream, std::string& bytes) {
    std::exception_ptr failure;
    try {
        while (true) {
            auto pieces = co_await stream.read();
            if (pieces.empty()) break;
            for (const auto& piece : pieces) bytes += piece;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) rethrowAsUserError(failure);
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

}  // namespace

DASHFetcher DASHFetcher::over(std::shared_ptr<HttpClient> client) {
    DASHFetcher fetcher;
    fetcher.client = std::move(client);
    return fetcher;
}

void requireHTTPScheme(std::string_view url) {
    const auto parsed = boost::urls::parse_uri(url);
    if (parsed) {
        const std::string scheme = asciiLowercased(std::string(parsed->scheme()));
        if (scheme == "http" || scheme == "https") return;
    }
    throw DASHManifest::Failure::unsupported(std::string(dashSchemeMessage));
}

boost::asio::awaitable<FetchedManifest> fetchManifest(std::string url, DASHFetcher fetcher) {
    requireHTTPScheme(url);
    FetchRequest request;
    request.url = url;
    request.timeout = fetcher.manifestTimeout;
    request.maxBodyBytes = capPlusOne(fetcher.maxManifestBytes);
    FetchResponse response = co_await fetch(fetcher, std::move(request));
    checkHTTPStatus(static_cast<int>(response.status), url);
    if (response.body.size() > fetcher.maxManifestBytes)
        throw DASHManifest::Failure::unsupported("The DASH manifest is larger than " +
                                                 std::to_string(fetcher.maxManifestBytes >> 20) + " MiB.");
    co_return FetchedManifest{std::move(response.body), response.url.empty() ? url : response.url};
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
    auto stream = fetcher.client->start(rangeRequest(url, range, fetcher));
    return DASHRangeStart{std::move(url), range, std::move(fetcher), std::move(stream)};
}

boost::asio::awaitable<DASHSegmentBody> finishRange(DASHRangeStart started) {
    const auto& [url, range, fetcher, stream] = started;
    std::exception_ptr failure;
    try {
        co_await stream->begun();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) rethrowAsUserError(failure);
    checkHTTPStatus(static_cast<int>(stream->response().status), url);
    if (const auto length = relayedLength(*stream, range, url)) {
        if (*length > static_cast<std::int64_t>(fetcher.maxSegmentBytes)) throwTooLarge(url, fetcher);
        co_return DASHSegmentBody{*length, {}, stream};
    }
    // Without a length the answer cannot be framed before it ends.
    FetchResponse response = stream->response();
    response.cutToRange = range && response.status == 200;
    co_await readToEnd(*stream, response.body);
    std::string bytes = rangeBytes(std::move(response), url, range, fetcher);
    const auto length = static_cast<std::int64_t>(bytes.size());
    co_return DASHSegmentBody{length, std::move(bytes), nullptr};
}

boost::asio::awaitable<std::string> segmentBytes(DASHSegmentBody body) {
    if (!body.stream) co_return std::move(body.bytes);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(body.length));
    co_await readToEnd(*body.stream, bytes);
    co_return bytes;
}

}  // namespace velmora
