#include "base/http_fetch.h"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <boost/url/parse.hpp>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <strings.h>

namespace velmora {

namespace {

// Pieces already sent, kept to be filled again by any later transfer: fresh
// memory costs a page fault per 4 KiB, and each segment is a transfer of its own.
class SparePieces {
public:
    // Never destroyed: a transfer thread may still give pieces back while the program exits.
    static SparePieces& shared() {
        static auto* const pieces = new SparePieces;
        return *pieces;
    }
    // An empty piece with room for `FetchStream::pieceBytes`.
    std::string take() {
        std::string piece;
        {
            std::lock_guard lock(mutex_);
            if (!pieces_.empty()) {
                piece = std::move(pieces_.back());
                pieces_.pop_back();
            }
        }
        piece.reserve(FetchStream::pieceBytes);
        return piece;
    }
    void give(std::vector<std::string>& pieces) {
        std::lock_guard lock(mutex_);
        for (auto& piece : pieces) {
            // A copy made for a second reader is smaller; it is not worth keeping.
            if (pieces_.size() >= FetchStream::spareLimit || piece.capacity() < FetchStream::pieceBytes) continue;
            piece.clear();
            pieces_.push_back(std::move(piece));
        }
    }

private:
    std::mutex mutex_;
    std::vector<std::string> pieces_;
};

}  // namespace

// What a streamed transfer's thread and its reader share.
struct FetchChannel {
    std::mutex mutex;
    std::condition_variable roomLeft;
    std::deque<std::string> pieces;
    std::size_t unread = 0;
    bool headReady = false;
    bool finished = false;
    std::exception_ptr failure;
    FetchResponse head;
    std::optional<std::int64_t> contentLength;
    // Set when the reader dropped the stream; the transfer then ends.
    std::atomic<bool> abandoned{false};
    // The reader's resumption while it waits, taken by whoever changes the state.
    std::function<void()> waiter;
    // Whether the reader was handed body bytes yet: the first go at once.
    bool bodyWoken = false;

    // Whether a reader waiting for the head, or for body bytes, may go on.
    bool readable(bool forBody) const { return finished || (forBody ? !pieces.empty() : headReady); }
    // Called with the lock held; the caller runs what it returns after unlocking.
    std::function<void()> takeWaiter() { return std::exchange(waiter, nullptr); }
};

namespace {

using Clock = std::chrono::steady_clock;

// The sockets a kept handle opened and has not closed, each with its local
// port once known: a transfer finds its own by curl's CURLINFO_LOCAL_PORT.
struct HandleSockets {
    std::vector<std::pair<curl_socket_t, long>> open;
};

long localPortOf(curl_socket_t socket) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return 0;
}

struct Transfer {
    const FetchRequest& request;
    CURL* handle;
    FetchResponse response;
    // Set for a streamed transfer: the body goes there instead of `response.body`.
    FetchChannel* channel = nullptr;
    // Set for a streamed transfer: the sockets of its kept handle.
    HandleSockets* sockets = nullptr;
    // Bytes that were waiting on the socket when last asked, less those delivered since.
    std::int64_t surelyArriving = 0;
    // Body bytes kept so far (in `response.body` or handed to the channel).
    std::size_t kept = 0;
    Clock::time_point lastActivity = Clock::now();
    bool stopped = false;
    bool idleTimedOut = false;
    // Bytes of a whole answer seen so far, when its range is being cut out.
    std::int64_t wholeOffset = 0;
    bool cancelled = false;
    // With `request.reach`: how far this hop may connect, and a redirect to follow after it.
    AddressReach reach = AddressReach::loopback;
    bool redirecting = false;
    std::optional<std::string> refusedAddress = std::nullopt;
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

void publishHead(Transfer& transfer) {
    FetchChannel& channel = *transfer.channel;
    curl_off_t length = -1;
    const char* effectiveURL = nullptr;
    curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    curl_easy_getinfo(transfer.handle, CURLINFO_EFFECTIVE_URL, &effectiveURL);
    std::function<void()> wake;
    {
        std::lock_guard lock(channel.mutex);
        channel.head.status = transfer.response.status;
        channel.head.headers = transfer.response.headers;
        channel.head.url = effectiveURL ? effectiveURL : transfer.request.url;
        const char* primary = nullptr;
        curl_easy_getinfo(transfer.handle, CURLINFO_PRIMARY_IP, &primary);
        channel.head.address = primary ? primary : "";
        if (transfer.request.reach) channel.head.reach = transfer.reach;
        if (length >= 0) channel.contentLength = static_cast<std::int64_t>(length);
        channel.headReady = true;
        // A body that follows wakes the reader with its first bytes, or the
        // transfer's end does: one wake instead of two.
        const long status = transfer.response.status;
        const bool bodyFollows = status >= 200 && status < 300 && length != 0 && transfer.request.method != "HEAD";
        if (!bodyFollows) wake = channel.takeWaiter();
    }
    if (wake) wake();
}

// Whether more bytes of the body reach curl without waiting: then the
// reader may wait for them. Bytes waiting on the socket are delivered later
// for sure, less a whole TLS record and its header (a read could wait for the
// rest of a record the origin has not sent yet). curl hands a read on in 16
// KiB parts: with a Content-Length (`counted`), whose body has no framing of
// its own, the socket is asked again only once those bytes were delivered; a
// chunked body's framing would make that count too high. No when in doubt.
bool moreArriving(Transfer& transfer, std::size_t delivered, bool counted) {
    static constexpr std::int64_t recordBytes = 19 * 1024;
    transfer.surelyArriving -= static_cast<std::int64_t>(delivered);
    if (counted && transfer.surelyArriving > recordBytes) return true;
    if (!transfer.sockets) return false;
    long localPort = 0;
    if (curl_easy_getinfo(transfer.handle, CURLINFO_LOCAL_PORT, &localPort) != CURLE_OK || localPort <= 0)
        return false;
    curl_socket_t found = CURL_SOCKET_BAD;
    for (auto& [socket, port] : transfer.sockets->open) {
        if (port == 0) port = localPortOf(socket);
        if (port != localPort) continue;
        if (found != CURL_SOCKET_BAD) return false;
        found = socket;
    }
    int pending = 0;
    if (found == CURL_SOCKET_BAD || ::ioctl(found, FIONREAD, &pending) != 0) return false;
    transfer.surelyArriving = pending;
    return transfer.surelyArriving > recordBytes;
}

// Hands body bytes to the reader, waiting while too many are unread. The
// bytes join the last unread piece while it has room, so that the reader
// takes few large pieces and the client's socket gets few large writes.
// While the origin's bytes keep coming, a waiting reader is woken once per
// `wakeBytes`, not per read: each wake costs both threads a turn of the
// scheduler. False once the reader is gone.
bool deliver(Transfer& transfer, const char* data, std::size_t size) {
    FetchChannel& channel = *transfer.channel;
    std::function<void()> wake;
    {
        std::unique_lock lock(channel.mutex);
        channel.roomLeft.wait(lock, [&] { return channel.unread < FetchStream::bufferedBytes || channel.abandoned; });
        if (channel.abandoned) return false;
        if (channel.pieces.empty() || channel.pieces.back().capacity() - channel.pieces.back().size() < size) {
            std::string piece = SparePieces::shared().take();
            piece.reserve(size);
            channel.pieces.push_back(std::move(piece));
        }
        // 16 KiB copied under the lock cost the reader less than a second turn of it.
        channel.pieces.back().append(data, size);
        channel.unread += size;
        const bool hold = channel.bodyWoken && channel.waiter && channel.unread < FetchStream::wakeBytes &&
                          moreArriving(transfer, size, channel.contentLength.has_value());
        if (!hold) {
            channel.bodyWoken = true;
            wake = channel.takeWaiter();
        }
    }
    if (wake) wake();
    // Waiting for the reader is not the origin's idleness.
    transfer.lastActivity = Clock::now();
    return true;
}

// The body's next bytes: into the response, or to the stream's reader.
bool keep(Transfer& transfer, const char* data, std::size_t size) {
    transfer.kept += size;
    if (transfer.channel) return size == 0 || deliver(transfer, data, size);
    transfer.response.body.append(data, size);
    return true;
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
        const bool followed =
            transfer.request.followRedirects && status >= 300 && status < 400 && transfer.response.header("Location");
        // Followed here, hop by hop, when addresses are checked (see `perform`).
        if (followed && transfer.request.reach) transfer.redirecting = true;
        if (status < 200 || followed) return length;
        transfer.response.status = status;
        if (transfer.channel) {
            publishHead(transfer);
            return length;
        }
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
    // The body of a redirect that is followed is nobody's.
    if (transfer.redirecting) return length;
    const auto& cap = transfer.request.maxBodyBytes;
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
            if (!keep(transfer, data, cap ? std::min(wanted, *cap - transfer.kept) : wanted)) return endTransfer;
        }
        const bool pastRange = last < end;
        if (pastRange || (cap && transfer.kept >= *cap) || (!transfer.channel && wantsStop(transfer))) {
            transfer.stopped = true;
            return endTransfer;
        }
        return length;
    }
    const std::size_t taken = cap ? std::min(length, *cap - transfer.kept) : length;
    if (!keep(transfer, data, taken)) return endTransfer;
    if ((cap && transfer.kept >= *cap) || (!transfer.channel && wantsStop(transfer))) {
        transfer.stopped = true;
        return endTransfer;
    }
    return length;
}

// An idle time-out, as a request time-out should be: a large body that keeps
// arriving is never cut off, a server that goes quiet is.
int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(context);
    if (transfer.request.cancelled && transfer.request.cancelled->load()) {
        transfer.cancelled = true;
        return 1;
    }
    if (Clock::now() - transfer.lastActivity <= transfer.request.timeout) return 0;
    transfer.idleTimedOut = true;
    return 1;
}

std::uint16_t portOf(const sockaddr* address) {
    if (address->sa_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
    if (address->sa_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
    return 0;
}

// Called for each connection curl opens, with the address it is about to
// connect to: the one place where a resolved name meets the rule.
curl_socket_t onOpenSocket(void* context, curlsocktype purpose, curl_sockaddr* address) {
    auto& transfer = *static_cast<Transfer*>(context);
    if (transfer.request.reach && purpose == CURLSOCKTYPE_IPCXN) {
        const auto ip = addressOf(&address->addr);
        const auto kind = ip ? addressClass(*ip) : AddressClass::never;
        const bool allowed = reachAllows(transfer.reach, kind) ||
                             (kind != AddressClass::never && transfer.request.allowAnyway &&
                              transfer.request.allowAnyway(*ip, portOf(&address->addr)));
        if (!allowed) {
            transfer.refusedAddress = ip ? ip->to_string() : std::string("?");
            return CURL_SOCKET_BAD;
        }
    }
    const curl_socket_t opened = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (opened != CURL_SOCKET_BAD && transfer.sockets) {
        // A number closed without telling us is another socket now.
        std::erase_if(transfer.sockets->open, [opened](const auto& item) { return item.first == opened; });
        transfer.sockets->open.emplace_back(opened, 0);
    }
    return opened;
}

// curl keeps this with the connection, so it also runs when a kept connection closes later.
int onCloseSocket(void* context, curl_socket_t socket) {
    auto& sockets = *static_cast<HandleSockets*>(context);
    std::erase_if(sockets.open, [socket](const auto& item) { return item.first == socket; });
    return ::close(socket);
}

std::string hostOf(std::string_view url) {
    const auto parsed = boost::urls::parse_uri_reference(url);
    if (!parsed || !parsed->has_authority()) return "an address that can't be read";
    return std::string(parsed->encoded_host());
}

void prepareCurl() {
    static const CURLcode ready = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (ready != CURLE_OK) throw HttpFetchError(false, curl_easy_strerror(ready));
}

// What a failed transfer tells the user, who reads it after "Can't reach the Apple TV: "
// and the like: the common failures in plain words, not curl's own ("Failed to connect to
// 10.0.0.5 port 80 after 3 ms: Couldn't connect to server"); the rest as curl says them.
std::string transportFailure(CURLcode code, const char* detail) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return "No server of that name was found on the network.";
        case CURLE_COULDNT_CONNECT:
            return nothingAnswered;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            return connectionLost;
        case CURLE_SSL_CONNECT_ERROR:
            return "A secure connection to the server couldn't be made.";
        case CURLE_PEER_FAILED_VERIFICATION:
            return "The server's certificate couldn't be checked.";
        default:
            return detail[0] ? detail : curl_easy_strerror(code);
    }
}

struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;

HeaderList headerList(const FetchRequest& request) {
    HeaderList list;
    auto append = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (!grown) throw HttpFetchError(false, "The network request could not be made.");
        list.release();
        list.reset(grown);
    };
    // Without this curl waits for a "100 Continue" before larger bodies.
    if (request.body) append("Expect:");
    for (const auto& [name, value] : request.headers) append(value.empty() ? name + ";" : name + ": " + value);
    return list;
}

}  // namespace

std::optional<std::string> FetchResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
    }
    return std::nullopt;
}

namespace {

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// Streamed transfers keep one handle per thread and with it their open
// connections, so the next segment from the same origin skips the connect.
// A connection is checked when it opens only, so each reach has handles of
// its own: one opened for a wider reach is never lent to a narrower one.
struct KeptHandle {
    // Declared first: closing the handle's connections still tells it.
    HandleSockets sockets;
    EasyHandle handle{nullptr, curl_easy_cleanup};
};

KeptHandle& reusedHandle(const std::optional<AddressReach>& reach) {
    thread_local std::array<KeptHandle, 4> handles;
    auto& kept = handles[reach ? 1 + static_cast<std::size_t>(*reach) : 0];
    if (!kept.handle) kept.handle.reset(curl_easy_init());
    return kept;
}

// Clears the options of a reused handle, which point into this transfer.
struct ResetAfterUse {
    CURL* handle;
    ~ResetAfterUse() {
        if (handle) curl_easy_reset(handle);
    }
};

FetchResponse perform(const FetchRequest& request, FetchChannel* channel) {
    prepareCurl();
    EasyHandle owned(channel ? nullptr : curl_easy_init(), curl_easy_cleanup);
    KeptHandle* kept = channel ? &reusedHandle(request.reach) : nullptr;
    CURL* curl = kept ? kept->handle.get() : owned.get();
    if (!curl) throw HttpFetchError(false, "The network request could not be made.");
    const ResetAfterUse reset{channel ? curl : nullptr};
    Transfer transfer{request, curl, {}};
    transfer.channel = channel;
    if (kept) transfer.sockets = &kept->sockets;
    // Fewer, larger reads for a body that is passed on as it arrives.
    if (channel) curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(FetchStream::pieceBytes));
    char errorText[CURL_ERROR_SIZE] = {};
    const std::string range =
        request.range ? std::to_string(request.range->first) + "-" + std::to_string(request.range->second) : "";

    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Velmora Companion");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
    if (request.range) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
    if (!request.followRedirects || request.reach) curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    if (request.noProxy || request.reach) curl_easy_setopt(curl, CURLOPT_PROXY, "");
    if (request.reach) transfer.reach = *request.reach;
    if (request.reach || kept) {
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &transfer);
    }
    if (kept) {
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, onCloseSocket);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, &kept->sockets);
    }
    if (request.body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
    }
    if (!request.method.empty() && request.method != (request.body ? "POST" : "GET")) {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    }
    if (request.connectOnly) curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
    const HeaderList headers = headerList(request);
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeaderLine);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    const auto started = Clock::now();
    std::string url = request.url;
    for (int hop = 0;; ++hop) {
        if (request.allowURL && !request.allowURL(url)) throw AddressRefusedError(hostOf(url), "");
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        if (request.totalTimeout) {
            // Redirects followed here share the one deadline.
            const auto left = *request.totalTimeout - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          Clock::now() - started);
            if (left.count() <= 0) throw HttpFetchError(true, requestTimedOut);
            curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        }
        transfer.redirecting = false;
        const CURLcode code = curl_easy_perform(curl);
        if (transfer.cancelled) throw boost::system::system_error(asio::error::operation_aborted);
        if (transfer.refusedAddress && code == CURLE_COULDNT_CONNECT)
            throw AddressRefusedError(hostOf(url), *transfer.refusedAddress);
        if (code != CURLE_OK && !(transfer.stopped && code == CURLE_WRITE_ERROR)) {
            const bool timedOut = transfer.idleTimedOut || code == CURLE_OPERATION_TIMEDOUT;
            if (timedOut) throw HttpFetchError(true, requestTimedOut);
            throw HttpFetchError(false, transportFailure(code, errorText));
        }
        const char* primary = nullptr;
        curl_easy_getinfo(curl, CURLINFO_PRIMARY_IP, &primary);
        transfer.response.address = primary ? primary : "";
        if (request.connectOnly) {
            // A copy of curl's socket outlives the handle, which closes its own.
            curl_socket_t active = CURL_SOCKET_BAD;
            curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &active);
            const int copy = active == CURL_SOCKET_BAD ? -1 : ::fcntl(active, F_DUPFD_CLOEXEC, 0);
            if (copy < 0) throw HttpFetchError(false, connectionLost);
            transfer.response.connection = std::make_shared<UniqueFd>(copy);
            return std::move(transfer.response);
        }
        if (request.reach && request.narrowReachPerHop) {
            boost::system::error_code invalid;
            const auto answered = asio::ip::make_address(transfer.response.address, invalid);
            if (!invalid) transfer.reach = narrower(transfer.reach, reachFrom(addressClass(answered)));
        }
        if (!transfer.redirecting) break;
        const char* next = nullptr;
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next);
        if (!next) break;
        if (hop == redirectLimit) throw HttpFetchError(false, tooManyRedirects);
        url = next;
        transfer.refusedAddress.reset();
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    const char* effectiveURL = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effectiveURL);
    transfer.response.url = effectiveURL ? effectiveURL : request.url;
    transfer.response.stoppedEarly = transfer.stopped;
    if (request.reach) transfer.response.reach = transfer.reach;
    return std::move(transfer.response);
}

}  // namespace

FetchResponse fetchHttp(const FetchRequest& request) { return perform(request, nullptr); }

namespace {

// Runs the blocking transfer on `pool` and completes on the handler's executor. A
// cancellation sets the transfer's flag; the handler is called once the transfer ended.
struct InitiateFetch {
    asio::any_io_executor pool;

    template <typename Handler>
    void operator()(Handler handler, FetchRequest request) const {
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        request.cancelled = cancelled;
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) {
            slot.assign([cancelled](asio::cancellation_type) { cancelled->store(true); });
        }
        auto work = asio::make_work_guard(asio::get_associated_executor(handler));
        asio::post(pool,
                   [handler = std::move(handler), request = std::move(request), work = std::move(work)]() mutable {
                       std::exception_ptr failure;
                       FetchResponse response;
                       try {
                           response = fetchHttp(request);
                       } catch (...) {
                           failure = std::current_exception();
                       }
                       auto executor = work.get_executor();
                       asio::dispatch(executor, [handler = std::move(handler), failure, response = std::move(response),
                                                 work = std::move(work)]() mutable {
                           asio::get_associated_cancellation_slot(handler).clear();
                           std::move(handler)(failure, std::move(response));
                       });
                   });
    }
};

}  // namespace

namespace {

// Resumes the awaiting coroutine, on its own executor, once the channel has
// what it waits for: the head, or body pieces; or the end.
struct InitiateChannelWait {
    std::shared_ptr<FetchChannel> channel;
    bool forBody;

    template <typename Handler>
    void operator()(Handler handler) const {
        using Work = decltype(asio::make_work_guard(asio::get_associated_executor(handler)));
        struct Waiting {
            Handler handler;
            Work work;
        };
        auto work = asio::make_work_guard(asio::get_associated_executor(handler));
        auto waiting = std::make_shared<Waiting>(Waiting{std::move(handler), std::move(work)});
        auto resume = [waiting] {
            auto executor = waiting->work.get_executor();
            asio::post(executor, [waiting] {
                auto handler = std::move(waiting->handler);
                waiting->work.reset();
                std::move(handler)();
            });
        };
        {
            std::lock_guard lock(channel->mutex);
            if (!channel->readable(forBody)) {
                channel->waiter = std::move(resume);
                return;
            }
        }
        resume();
    }
};

asio::awaitable<void> waitForChannel(const std::shared_ptr<FetchChannel>& channel, bool forBody) {
    return asio::async_initiate<decltype(asio::use_awaitable), void()>(InitiateChannelWait{channel, forBody},
                                                                       asio::use_awaitable);
}

}  // namespace

FetchStream::FetchStream(std::shared_ptr<FetchChannel> channel) : channel_(std::move(channel)) {}

FetchStream::~FetchStream() {
    {
        std::lock_guard lock(channel_->mutex);
        channel_->abandoned = true;
    }
    channel_->roomLeft.notify_all();
}

void FetchStream::recycle(std::vector<std::string> pieces) { SparePieces::shared().give(pieces); }

asio::awaitable<std::vector<std::string>> FetchStream::read() {
    while (true) {
        {
            std::unique_lock lock(channel_->mutex);
            if (!channel_->pieces.empty()) {
                std::vector<std::string> pieces(std::make_move_iterator(channel_->pieces.begin()),
                                                std::make_move_iterator(channel_->pieces.end()));
                channel_->pieces.clear();
                channel_->unread = 0;
                lock.unlock();
                channel_->roomLeft.notify_all();
                co_return pieces;
            }
            if (channel_->finished) {
                if (channel_->failure) std::rethrow_exception(channel_->failure);
                co_return std::vector<std::string>{};
            }
        }
        co_await waitForChannel(channel_, true);
    }
}

FetchRequest HttpClient::confined(FetchRequest request) const {
    if (!confinement_) return request;
    request.allowURL = [own = std::move(request.allowURL), confinement = confinement_](std::string_view url) {
        return (!own || own(url)) && confinement(url);
    };
    return request;
}

std::shared_ptr<FetchStream> HttpClient::start(FetchRequest request) {
    request = confined(std::move(request));
    auto channel = std::make_shared<FetchChannel>();
    request.cancelled = std::shared_ptr<const std::atomic<bool>>(channel, &channel->abandoned);
    asio::post(pool_, [channel, request = std::move(request)] {
        std::exception_ptr failure;
        FetchResponse response;
        try {
            response = perform(request, channel.get());
        } catch (...) {
            failure = std::current_exception();
        }
        std::function<void()> wake;
        {
            std::lock_guard lock(channel->mutex);
            if (!channel->headReady && !failure) {
                response.body.clear();
                channel->head = std::move(response);
                channel->headReady = true;
            }
            channel->failure = failure;
            channel->finished = true;
            wake = channel->takeWaiter();
        }
        if (wake) wake();
    });
    return std::make_shared<FetchStream>(std::move(channel));
}

asio::awaitable<void> FetchStream::begun() {
    while (true) {
        {
            std::lock_guard lock(channel_->mutex);
            if (channel_->headReady) {
                response_ = channel_->head;
                contentLength_ = channel_->contentLength;
                co_return;
            }
            if (channel_->finished) std::rethrow_exception(channel_->failure);
        }
        co_await waitForChannel(channel_, false);
    }
}

HttpClient::HttpClient(asio::any_io_executor blockingCalls) : pool_((prepareCurl(), std::move(blockingCalls))) {}

HttpClient::HttpClient(std::size_t threads)
    : ownPool_((prepareCurl(), std::make_unique<GrowingPool>("http", threads))), pool_(ownPool_->executor()) {}

HttpClient::~HttpClient() {
    if (ownPool_) ownPool_->join();
}

asio::awaitable<FetchResponse> HttpClient::fetch(FetchRequest request) {
    return asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, FetchResponse)>(
        InitiateFetch{pool_}, asio::use_awaitable, confined(std::move(request)));
}

}  // namespace velmora
