#include "base/http_fetch.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <strings.h>

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

struct Transfer {
    const FetchRequest& request;
    CURL* handle;
    FetchResponse response;
    Clock::time_point lastActivity = Clock::now();
    bool stopped = false;
    bool idleTimedOut = false;
    // Bytes of a whole answer seen so far, when its range is being cut out.
    std::int64_t wholeOffset = 0;
};

std::string_view trimmed(std::string_view text, std::string_view characters) {
    const auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

bool wantsStop(const Transfer& transfer) {
    return transfer.request.stopWhen && transfer.request.stopWhen(transfer.response);
}

// Room for the whole body at once: growing a large one piece by piece copies it again and again.
void reserveBody(Transfer& transfer) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length <= 0)
        return;
    auto wanted = static_cast<std::uint64_t>(length);
    const auto& range = transfer.request.range;
    if (transfer.request.cutRangeFromWholeAnswer && range && transfer.response.status == 200 && range->first >= 0 &&
        range->second >= range->first)
        wanted = std::min(wanted, static_cast<std::uint64_t>(range->second - range->first) + 1);
    if (transfer.request.maxBodyBytes) wanted = std::min<std::uint64_t>(wanted, *transfer.request.maxBodyBytes);
    // Never more than a sane first guess for an answer that is not capped.
    wanted = std::min<std::uint64_t>(wanted, std::uint64_t(1) << 30);
    transfer.response.body.reserve(static_cast<std::size_t>(wanted));
}

// Returning anything but the size given makes curl end the transfer.
constexpr std::size_t endTransfer = 0;

std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    transfer.lastActivity = Clock::now();
    const std::string_view line = trimmed(std::string_view(data, length), "\r\n");
    if (line.starts_with("HTTP/")) {
        // A new answer (after a redirect or an interim 1xx) replaces the last one's headers.
        transfer.response.headers.clear();
        return length;
    }
    if (line.empty()) {
        long status = 0;
        curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
        const bool followed = status >= 300 && status < 400 && transfer.response.header("Location");
        if (status < 200 || followed) return length;
        transfer.response.status = status;
        reserveBody(transfer);
        if (wantsStop(transfer)) {
            transfer.stopped = true;
            return endTransfer;
        }
        return length;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        transfer.response.headers.emplace_back(std::string(trimmed(line.substr(0, colon), " \t")),
                                               std::string(trimmed(line.substr(colon + 1), " \t")));
    }
    return length;
}

bool cuttingRange(const Transfer& transfer) {
    return transfer.request.cutRangeFromWholeAnswer && transfer.request.range && transfer.response.status == 200;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    transfer.lastActivity = Clock::now();
    std::string& body = transfer.response.body;
    if (cuttingRange(transfer)) {
        transfer.response.cutToRange = true;
        const auto [first, last] = *transfer.request.range;
        const std::int64_t start = transfer.wholeOffset;
        const std::int64_t end = start + static_cast<std::int64_t>(length);  // exclusive
        transfer.wholeOffset = end;
        const std::int64_t from = std::max(start, first);
        // `last` may be the largest value ("to the end"); compare without adding 1.
        const std::int64_t to = last >= end - 1 ? end : last + 1;
        if (from < to) {
            data += from - start;
            const auto wanted = static_cast<std::size_t>(to - from);
            const auto& cap = transfer.request.maxBodyBytes;
            body.append(data, cap ? std::min(wanted, *cap - body.size()) : wanted);
        }
        const bool pastRange = last < end;
        if (pastRange || (transfer.request.maxBodyBytes && body.size() >= *transfer.request.maxBodyBytes) ||
            wantsStop(transfer)) {
            transfer.stopped = true;
            return endTransfer;
        }
        return length;
    }
    const auto& cap = transfer.request.maxBodyBytes;
    const std::size_t taken = cap ? std::min(length, *cap - body.size()) : length;
    body.append(data, taken);
    if ((cap && body.size() >= *cap) || wantsStop(transfer)) {
        transfer.stopped = true;
        return endTransfer;
    }
    return length;
}

// An idle time-out, as a request time-out should be: a large body that keeps
// arriving is never cut off, a server that goes quiet is.
int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(context);
    if (Clock::now() - transfer.lastActivity <= transfer.request.timeout) return 0;
    transfer.idleTimedOut = true;
    return 1;
}

void prepareCurl() {
    static const CURLcode ready = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (ready != CURLE_OK) throw HttpFetchError(false, curl_easy_strerror(ready));
}

}  // namespace

std::optional<std::string> FetchResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
    }
    return std::nullopt;
}

FetchResponse fetchHttp(const FetchRequest& request) {
    prepareCurl();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle) throw HttpFetchError(false, "The network request could not be made.");
    CURL* curl = handle.get();
    Transfer transfer{request, curl, {}};
    char errorText[CURL_ERROR_SIZE] = {};
    const std::string range =
        request.range ? std::to_string(request.range->first) + "-" + std::to_string(request.range->second) : "";

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Velmora Companion");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
    if (request.range) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeaderLine);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK && !(transfer.stopped && code == CURLE_WRITE_ERROR)) {
        const bool timedOut = transfer.idleTimedOut || code == CURLE_OPERATION_TIMEDOUT;
        if (timedOut) throw HttpFetchError(true, "The request timed out.");
        throw HttpFetchError(false, errorText[0] ? errorText : curl_easy_strerror(code));
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    const char* effectiveURL = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effectiveURL);
    transfer.response.url = effectiveURL ? effectiveURL : request.url;
    transfer.response.stoppedEarly = transfer.stopped;
    return std::move(transfer.response);
}

namespace {

asio::awaitable<FetchResponse> fetchOnThisThread(FetchRequest request) { co_return fetchHttp(request); }

}  // namespace

asio::awaitable<FetchResponse> HttpClient::fetch(FetchRequest request) {
    return asio::co_spawn(pool_, fetchOnThisThread(std::move(request)), asio::use_awaitable);
}

}  // namespace velmora
