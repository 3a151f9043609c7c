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

}  // namespace

DASHFetcher DASHFetcher::shared() {
    // Never destroyed: transfers under way at exit must not hold the process up.
    static HttpClient* const client = new HttpClient(8);
    static const std::shared_ptr<HttpClient> shared(client, [](HttpClient*) {});
    DASHFetcher fetcher;
    fetcher.client = shared;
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
    FetchRequest request;
    request.url = url;
    if (range) request.range = std::make_pair(range->first, range->last);
    request.timeout = fetcher.rangeTimeout;
    request.maxBodyBytes = capPlusOne(fetcher.maxSegmentBytes);
    request.cutRangeFromWholeAnswer = true;
    FetchResponse response = co_await fetch(fetcher, std::move(request));
    checkHTTPStatus(static_cast<int>(response.status), url);
    if (response.body.size() > fetcher.maxSegmentBytes)
        throw DASHManifest::Failure::unsupported(urlLastPathComponent(url) + " is larger than " +
                                                 std::to_string(fetcher.maxSegmentBytes >> 20) + " MiB.");
    if (response.cutToRange) {
        if (response.body.empty())
            throw DASHManifest::Failure::unsupported(urlLastPathComponent(url) + " is shorter than its index says.");
        co_return std::move(response.body);
    }
    co_return rangeOfAnswer(static_cast<int>(response.status), std::move(response.body), range, url);
}

}  // namespace velmora
