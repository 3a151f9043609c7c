/*
 * Runs an HTTP server and a TLS link server on two neighbouring loopback ports, with one accepting
 * thread and a further thread for each connection. Requests are logged first; HTTP requests, plain
 * or carried by a paired link, are then answered from the playback block, the scripted replies,
 * the kept locations or a final 404, in that order. The test's calls and the serving threads share
 * the script, the logs and the pairing state under mutex_, and changed_ wakes the waiting calls.
 * Stopping and closing links go through atomics that the loops look at between waits of about 20
 * ms.
 */
#include "testing/fake_velmora_app.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "testing/test_link_wire.h"

namespace velmora::test_support {
namespace {

namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

// A TLS 1.3 server context with a new P-256 key and certificate.
std::shared_ptr<void> makeServerContext(std::string& fingerprint) {
    // The deleter runs when the last holder lets go, so a link that copied the pointer keeps its
    // context alive after newKey has replaced it.
    return std::shared_ptr<void>(makeTestServerContext({"Velmora", 11}, fingerprint),
                                 [](void* pointer) { SSL_CTX_free(static_cast<SSL_CTX*>(pointer)); });
}

// A TCP socket bound to 127.0.0.1:port (0: any), not yet listening; -1 when the port is taken.
int boundLoopbackSocket(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Address reuse lets acceptLoop bind the link port again while connections accepted on it
    // earlier are still in TIME_WAIT.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Asks the kernel which port a socket got, which is the only way to learn it after binding to port
// 0.
std::uint16_t portOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

bool sameText(std::string_view a, std::string_view b) {
    // The casts matter because tolower is undefined for negative char values, which bytes above
    // 127 can be.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Without a '?', find returns npos and substr keeps the whole target; "/status?x=1" becomes
// "/status".
std::string pathOf(std::string_view target) { return std::string(target.substr(0, target.find('?'))); }

// Leaves the other members at their defaults: no delay, no link error, and the status carried on
// the link.
FakeVelmoraApp::Reply plainReply(int status, std::string body) {
    FakeVelmoraApp::Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

// An encoded link reply and the earliest time it may be sent; serveLink keeps a list of these for
// its connection.
struct DueFrame {
    Clock::time_point at;
    std::string bytes;
};

}  // namespace

std::optional<std::string> FakeVelmoraApp::HttpRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (sameText(key, name)) return value;
    return std::nullopt;
}

// Ignoring SIGPIPE holds for the whole process. Without it, writing to a socket whose client has
// gone would kill the test program instead of returning an error.
FakeVelmoraApp::FakeVelmoraApp(Options options) : options_(options), linkOffered_(options.offersLink) {
    ::signal(SIGPIPE, SIG_IGN);
    context_ = makeServerContext(fingerprint_);
    // The link is on the web port plus one, so both ports must be free together.
    for (int attempt = 0; attempt < 100 && httpListener_ < 0; ++attempt) {
        // The web socket stays bound while its neighbour is tried, so the pair is taken together
        // or not at all. If the kernel picks 40000 and 40001 is taken, both are given up and
        // another round starts; 65535 has no neighbour and counts as a failed try.
        const int web = boundLoopbackSocket(0);
        if (web < 0) continue;
        const std::uint16_t port = portOf(web);
        const int link = port < 65535 ? boundLoopbackSocket(static_cast<std::uint16_t>(port + 1)) : -1;
        if (link < 0) {
            ::close(web);
            continue;
        }
        httpListener_ = web;
        linkListener_ = link;
        port_ = port;
    }
    if (httpListener_ < 0 || ::listen(httpListener_, 64) != 0) throw std::runtime_error("the fake app couldn't listen");
    // When the link isn't offered its socket still stays bound, which reserves the port for a
    // later setLinkOffered(true).
    if (linkOffered_ && ::listen(linkListener_, 64) != 0) throw std::runtime_error("the fake app couldn't listen");
    linkListening_ = linkOffered_;
    // Started last, because the loop reads the listeners and linkListening_ at once and without
    // waiting for the constructor.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

FakeVelmoraApp::~FakeVelmoraApp() {
    // The order matters: only the accept loop appends to threads_, so it must have ended before
    // the vector is walked. The listeners are closed after that, when no thread polls them any
    // more. A reply delay being slept through in serveHttp is waited out here.
    stopping_ = true;
    acceptThread_.join();
    for (auto& thread : threads_) thread.join();
    ::close(httpListener_);
    if (linkListener_ >= 0) ::close(linkListener_);
}

std::string FakeVelmoraApp::fingerprint() const {
    std::lock_guard lock(mutex_);
    return fingerprint_;
}

void FakeVelmoraApp::script(const std::string& method, const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    // The key is the method and path with one space between, such as "GET /status". Scripting the
    // same pair again replaces the earlier reply, and a reply is not used up by being sent.
    replies_[method + " " + path] = std::move(reply);
}

void FakeVelmoraApp::script(const std::string& method, const std::string& path, int status, std::string body) {
    script(method, path, plainReply(status, std::move(body)));
}

void FakeVelmoraApp::setPairingPIN(const std::string& pin) {
    std::lock_guard lock(mutex_);
    pairingPIN_ = pin;
}

void FakeVelmoraApp::setApproval(Approval approval) {
    std::lock_guard lock(mutex_);
    // Whether pairingPIN_ is set decides the pairing mode in answerLink, so approval_ has no
    // effect until the PIN is dropped here. Setting a PIN later switches back.
    pairingPIN_.reset();
    approval_ = approval;
}

void FakeVelmoraApp::setPairReplyDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    pairDelay_ = delay;
}

void FakeVelmoraApp::scriptHello(nlohmann::json members) {
    std::lock_guard lock(mutex_);
    // Replaces the members scripted before rather than adding to them.
    helloMembers_ = std::move(members);
}

void FakeVelmoraApp::setWebPIN(std::optional<std::string> pin) {
    std::lock_guard lock(mutex_);
    webPIN_ = std::move(pin);
}

void FakeVelmoraApp::forgetPairedComputers() {
    std::lock_guard lock(mutex_);
    // Takes effect on open links too, because answerLink looks the client up again for every http
    // frame.
    paired_.clear();
}

void FakeVelmoraApp::markPaired(const std::string& clientFingerprint) {
    std::lock_guard lock(mutex_);
    paired_.insert(clientFingerprint);
}

void FakeVelmoraApp::newKey() {
    std::string fingerprint;
    // The key is made before the lock is taken, so clients aren't held up by it. Context and
    // fingerprint are then swapped under one lock, so fingerprint() never names a key that doesn't
    // belong to the context new links get.
    auto context = makeServerContext(fingerprint);
    std::lock_guard lock(mutex_);
    context_ = std::move(context);
    fingerprint_ = std::move(fingerprint);
}

// A counter rather than a flag: each link remembers the value it started with and ends when it
// differs, while links accepted afterwards start with the new value and stay open. The call
// returns without waiting for the links to close.
void FakeVelmoraApp::closeLinks() { ++closeGeneration_; }

void FakeVelmoraApp::setLinkOffered(bool offered) {
    // Returns at once if the listener is already in the wanted state. Otherwise the wait releases
    // mutex_, which the accept loop needs to read linkOffered_ and report back; after five seconds
    // it gives up without an error.
    std::unique_lock lock(mutex_);
    linkOffered_ = offered;
    // The accept loop owns the listeners; wait until it has made the change.
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return linkListening_ == offered; });
}

std::vector<FakeVelmoraApp::HttpRequest> FakeVelmoraApp::httpRequests() const {
    std::lock_guard lock(mutex_);
    return httpRequests_;
}

std::vector<FakeVelmoraApp::LinkRequest> FakeVelmoraApp::linkFrames() const {
    std::lock_guard lock(mutex_);
    return linkFrames_;
}

std::vector<FakeVelmoraApp::LinkRequest> FakeVelmoraApp::linkFrames(const std::string& kind) const {
    std::vector<LinkRequest> frames;
    // Filters a copy from the other overload, which takes mutex_ itself. Locking here as well
    // would deadlock, since the mutex isn't recursive.
    for (auto& frame : linkFrames())
        if (frame.header.value("kind", "") == kind) frames.push_back(std::move(frame));
    return frames;
}

int FakeVelmoraApp::handshakes() const {
    std::lock_guard lock(mutex_);
    return handshakes_;
}

std::set<std::string> FakeVelmoraApp::pairedComputers() const {
    std::lock_guard lock(mutex_);
    return paired_;
}

bool FakeVelmoraApp::waitForLinkFrames(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // Counts all frames since the fake started, as the log is never cleared: to wait for one more
    // after three have arrived, pass 4. False means the limit passed first.
    return changed_.wait_for(lock, limit, [&] { return linkFrames_.size() >= count; });
}

bool FakeVelmoraApp::waitForHttpRequests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return httpRequests_.size() >= count; });
}

// Returns a copy, so the caller can use it after the lock is gone while a test scripts something
// else. It must not be called with mutex_ held; playbackReply looks in replies_ directly for that
// reason.
std::optional<FakeVelmoraApp::Reply> FakeVelmoraApp::scripted(const std::string& method,
                                                              const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto found = replies_.find(method + " " + path);
    if (found == replies_.end()) return std::nullopt;
    return found->second;
}

// After construction this thread alone changes the listeners and threads_, which is why they need
// no lock. Tests state their wish in linkOffered_, and the loop reports what it has done in
// linkListening_.
void FakeVelmoraApp::acceptLoop() {
    bool listening;
    {
        std::lock_guard lock(mutex_);
        listening = linkListening_;
    }
    int connection = 0;
    while (!stopping_) {
        bool wanted;
        {
            std::lock_guard lock(mutex_);
            wanted = linkOffered_;
        }
        if (wanted != listening) {
            // A bound socket that does not listen refuses connections; one that listened
            // is closed and bound again.
            ::close(linkListener_);
            // Binds the same port P + 1 again, so clients find the link where it was before.
            linkListener_ = boundLoopbackSocket(linkPort());
            if (linkListener_ >= 0 && wanted) ::listen(linkListener_, 64);
            listening = wanted;
            // Published only after the socket has changed, so that setLinkOffered doesn't return
            // while the port still behaves the old way.
            std::lock_guard lock(mutex_);
            linkListening_ = listening;
            changed_.notify_all();
        }
        pollfd waiting[2] = {{httpListener_, POLLIN, 0}, {linkListener_, POLLIN, 0}};
        // The link socket is polled only while it listens; on Linux a bound socket that doesn't
        // listen reports a hang-up at once, and the loop would spin. The 20 ms limit bounds how
        // late a stop or a changed offer is noticed.
        if (::poll(waiting, listening && linkListener_ >= 0 ? 2 : 1, 20) <= 0) continue;
        if (waiting[0].revents & POLLIN) {
            const int fd = ::accept4(httpListener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) threads_.emplace_back([this, fd] { serveHttp(fd); });
        }
        if (listening && (waiting[1].revents & POLLIN)) {
            const int fd = ::accept4(linkListener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // Counted at accept, so a link whose handshake fails uses up a number too.
                ++connection;
                threads_.emplace_back([this, fd, connection] { serveLink(fd, connection); });
            }
        }
    }
}

void FakeVelmoraApp::serveHttp(int fd) {
    boost::asio::io_context context;
    boost::asio::ip::tcp::socket socket(context);
    // The socket takes over the descriptor, so it is closed through the socket at the end and not
    // with ::close.
    socket.assign(boost::asio::ip::tcp::v4(), fd);
    boost::beast::flat_buffer buffer;
    while (!stopping_) {
        // One read can take in the start of the next request as well. Those bytes are no longer in
        // the kernel, so polling with a filled buffer could wait for data that has already
        // arrived.
        if (buffer.size() == 0) {
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0) continue;
        }
        http::request<http::string_body> request;
        boost::system::error_code error;
        http::read(socket, buffer, request, error);
        if (error) break;
        HttpRequest record{std::string(request.method_string()), std::string(request.target()), {}, request.body()};
        for (const auto& field : request) record.headers.emplace_back(field.name_string(), field.value());
        std::optional<std::string> webPIN;
        {
            std::lock_guard lock(mutex_);
            // Logged before the PIN is checked, so refused requests show up in httpRequests() too.
            httpRequests_.push_back(record);
            webPIN = webPIN_;
        }
        changed_.notify_all();

        Reply reply;
        bool silent = false;
        std::optional<Reply> played;
        // A missing X-PIN compares unequal to the PIN and is refused as well. The check comes
        // before playbackReply, so a refused status request doesn't use up a queued reply.
        if (webPIN && record.header("X-PIN") != webPIN) {
            reply = plainReply(401, R"({"error":"Wrong PIN"})");
        } else if ((played = playbackReply(record.method, pathOf(record.target), record.body, silent))) {
            reply = std::move(*played);
        } else if (silent) {
            while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Reached only when the fake stops. Until then the connection stays open without an
            // answer, so the client has to run into its own time-out.
            break;
        } else if (auto found = scripted(record.method, pathOf(record.target))) {
            reply = std::move(*found);
        } else if (auto location = locationReply(record.method, pathOf(record.target), record.body)) {
            reply = std::move(*location);
        } else {
            reply = plainReply(404, "");
        }
        // Holds up only this connection, as each has its own thread.
        if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
        http::response<http::string_body> response(static_cast<http::status>(reply.status), request.version());
        response.set(http::field::content_type, "application/json");
        response.body() = reply.body;
        response.keep_alive(request.keep_alive());
        // Sets the Content-Length from the body, so it must come after the body is assigned.
        response.prepare_payload();
        http::write(socket, response, error);
        if (error || !request.keep_alive()) break;
    }
    boost::system::error_code ignored;
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

nlohmann::json FakeVelmoraApp::answerLink(const nlohmann::json& header, const std::string& body,
                                          const std::string& client, std::string& replyBody,
                                          std::chrono::milliseconds& delay, bool& silent) {
    // The id and kind are echoed for any frame, with null for one that is missing. A frame of an
    // unknown kind gets nothing more than these two.
    nlohmann::json reply{{"id", header.value("id", nlohmann::json())},
                         {"kind", header.value("kind", nlohmann::json())}};
    const std::string kind = header.value("kind", "");
    if (kind == "hello") {
        std::lock_guard lock(mutex_);
        reply["paired"] = paired_.contains(client);
        reply["pinRequired"] = pairingPIN_.has_value();
        // Merged after the computed members, so the script wins. Scripting {"paired": true}
        // changes only what hello says: the client isn't added to paired_, and its http frames
        // still get "notPaired".
        for (const auto& [key, value] : helloMembers_.items()) {
            if (value.is_null())
                reply.erase(key);
            else
                reply[key] = value;
        }
    } else if (kind == "pair") {
        std::lock_guard lock(mutex_);
        std::optional<std::string> outcome;
        if (pairingPIN_) {
            // The comparison is between JSON values: the string "1234" matches, the number 1234
            // doesn't. A request without a PIN counts as a wrong one.
            outcome = header.contains("pin") && header["pin"] == *pairingPIN_ ? "paired" : "wrongPIN";
        } else {
            switch (approval_) {
                case Approval::approve:
                    outcome = "paired";
                    break;
                case Approval::deny:
                    outcome = "denied";
                    break;
                case Approval::busy:
                    outcome = "busy";
                    break;
                case Approval::silent:
                    silent = true;
                    break;
                case Approval::noOutcome:
                    break;
            }
        }
        // Applies to every pairing outcome, refusals included.
        delay = pairDelay_;
        // The client counts as paired from now on, not from when the delayed reply goes out; an
        // http frame sent in between is already served.
        if (outcome == "paired") paired_.insert(client);
        if (outcome) reply["outcome"] = *outcome;
    } else if (kind == "http") {
        bool paired;
        {
            std::lock_guard lock(mutex_);
            paired = paired_.contains(client);
        }
        // Checked before playbackReply, so an unpaired client neither takes a queued status nor
        // changes the played address. The reply carries no status.
        if (!paired) {
            reply["error"] = "notPaired";
            return reply;
        }
        const std::string method = header.value("method", "GET");
        const std::string path = pathOf(header.value("path", "/"));
        std::optional<Reply> played = playbackReply(method, path, body, silent);
        if (silent) return reply;
        // The same order as over plain HTTP, so a script answers alike on both ways in.
        std::optional<Reply> found = played ? played : scripted(method, path);
        if (!found) found = locationReply(method, path, body);
        const Reply scriptedReply = found.value_or(plainReply(404, ""));
        // Status and error are independent: a reply with linkStatus false and linkError
        // "badRequest" sends the error alone, while the defaults send the status alone.
        if (scriptedReply.linkStatus) reply["status"] = scriptedReply.status;
        if (scriptedReply.linkError) reply["error"] = *scriptedReply.linkError;
        replyBody = scriptedReply.body;
        delay = scriptedReply.delay;
    }
    return reply;
}

void FakeVelmoraApp::serveLink(int fd, int connection) {
    // Taken before the handshake, so a closeLinks during it ends this link too.
    const int generation = closeGeneration_;
    // A receive time-out of 20 ms. It makes blocking TLS calls return regularly, which lets the
    // loop below send replies that have come due and notice that it should end.
    timeval tick{0, 20000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
    std::shared_ptr<void> context;
    {
        std::lock_guard lock(mutex_);
        context = context_;
    }
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context.get()));
    SSL_set_fd(ssl, fd);
    auto ended = [&] { return stopping_ || closeGeneration_ != generation; };
    // True when the call merely timed out and the link should go on. A closed connection or a TLS
    // error gives another code and ends the loop.
    auto retry = [&](int result) {
        const int error = SSL_get_error(ssl, result);
        return !ended() && (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE);
    };
    int result = 0;
    while ((result = SSL_accept(ssl)) <= 0 && retry(result)) {}
    std::string client;
    if (result == 1) {
        if (X509* certificate = SSL_get1_peer_certificate(ssl)) {
            // Identifies the client by its key and not its certificate, so a new certificate for
            // the same key is still the same paired computer.
            client = publicKeyFingerprint(X509_get0_pubkey(certificate));
            X509_free(certificate);
        }
        {
            std::lock_guard lock(mutex_);
            // Counted only after SSL_accept succeeded; failed handshakes leave no trace here.
            ++handshakes_;
        }
        changed_.notify_all();
        std::string buffer;
        std::vector<DueFrame> due;
        bool open = true;
        auto send = [&](const std::string& bytes) {
            if (SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) <= 0) open = false;
        };
        while (open && !ended()) {
            const auto now = Clock::now();
            // Frames that aren't due are stepped over, so a delayed reply doesn't hold up later
            // ones. With a pair reply delayed by 500 ms, a hello sent right after it is answered
            // first.
            for (auto item = due.begin(); item != due.end();) {
                if (item->at > now) {
                    ++item;
                    continue;
                }
                send(item->bytes);
                item = due.erase(item);
            }
            char chunk[16384];
            const int count = SSL_read(ssl, chunk, sizeof chunk);
            if (count <= 0) {
                if (retry(count)) continue;
                break;
            }
            buffer.append(chunk, static_cast<std::size_t>(count));
            // A frame is a big-endian length that counts everything after itself, a header length,
            // the JSON header and the body. One read may bring part of a frame or several, so
            // whole ones are taken off the front and the rest waits for more bytes. With length 30
            // and header length 20, the header is bytes 8 to 27, the body the 6 bytes from 28, and
            // 34 bytes are erased.
            while (buffer.size() >= 8 && buffer.size() >= 4 + std::size_t{readBigEndian32(buffer, 0)}) {
                const std::uint32_t length = readBigEndian32(buffer, 0);
                // Keeps the header inside its frame: a header length of 50 in a frame of length 30
                // is cut to 26, which leaves no body.
                const std::uint32_t headerLength = std::min<std::uint32_t>(readBigEndian32(buffer, 4), length - 4);
                LinkRequest request{nlohmann::json::parse(buffer.substr(8, headerLength), nullptr, false),
                                    buffer.substr(8 + headerLength, length - 4 - headerLength), client, connection};
                buffer.erase(0, 4 + std::size_t{length});
                {
                    std::lock_guard lock(mutex_);
                    linkFrames_.push_back(request);
                }
                changed_.notify_all();
                std::string replyBody;
                std::chrono::milliseconds delay{0};
                bool silent = false;
                const nlohmann::json reply = answerLink(request.header, request.body, client, replyBody, delay, silent);
                // The delay runs from now, when the frame was read. The reply is sent by the outer
                // loop's next round, even one without delay.
                if (!silent) due.push_back({Clock::now() + delay, encodeTestFrame(reply, replyBody)});
            }
        }
        // After closeLinks the client is sent a close_notify and sees an orderly end. When the
        // fake stops, the connection just closes.
        if (closeGeneration_ != generation) SSL_shutdown(ssl);
    }
    // SSL_set_fd leaves the descriptor with the caller, so freeing the SSL object doesn't close
    // it.
    SSL_free(ssl);
    ::close(fd);
}

// --- the app's locations

void FakeVelmoraApp::keepLocations(Locations locations) {
    std::lock_guard lock(mutex_);
    // Replaces everything kept so far, additions by clients included. The counter behind the
    // "added-" ids runs on, so ids aren't used twice.
    locations_ = std::move(locations);
}

FakeVelmoraApp::Locations FakeVelmoraApp::locations() const {
    std::lock_guard lock(mutex_);
    return locations_.value_or(Locations{});
}

// Holds mutex_ for the whole request and works on the kept locations by reference, so what one
// request adds is there for the next. None means the request isn't one of these, and the caller
// goes on to its 404.
std::optional<FakeVelmoraApp::Reply> FakeVelmoraApp::locationReply(const std::string& method, const std::string& path,
                                                                   const std::string& body) {
    std::lock_guard lock(mutex_);
    if (!locations_) return std::nullopt;
    Locations& kept = *locations_;
    auto answer = [](const nlohmann::json& reply) { return plainReply(200, reply.dump()); };
    if (method == "GET") {
        if (path == "/servers") return answer({{"servers", kept.servers}});
        if (path == "/streams") return answer({{"streams", kept.streams}});
        if (path == "/opensubtitles") return answer(kept.subtitles.state);
        return std::nullopt;
    }
    if (method != "POST") return std::nullopt;
    const nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
    // Comes before the path is looked at, so with locations kept, an unscripted POST to an unknown
    // path also gets 400 when its body isn't a JSON object.
    if (!request.is_object()) return plainReply(400, R"({"error":"The request isn't JSON."})");
    // A member that is missing and one that isn't a string are treated alike.
    auto text = [&](const char* key) -> std::optional<std::string> {
        const auto found = request.find(key);
        if (found == request.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    };
    const std::string address = text("address").value_or("");
    const bool testOnly = request.value("testOnly", false);
    // Each call uses up an id, so it is called only when the entry is really added. Without a name
    // the address stands in for it.
    auto listed = [&](const std::string& kind) {
        nlohmann::json entry{{"id", "added-" + std::to_string(++locationsAdded_)},
                             {"name", text("name").value_or(address)},
                             {"kind", kind},
                             {"address", address}};
        if (const auto user = text("username")) entry["username"] = *user;
        return entry;
    };

    if (path == "/servers") {
        const auto found = kept.serverAnswers.find(address);
        if (found == kept.serverAnswers.end())
            return answer({{"status", "failed"}, {"message", "Nothing answers at " + address + "."}});
        const ServerAnswer& scriptedAnswer = found->second;
        // A missing "trust" counts as a wrong one. With the fingerprint "ab:cd", the first request
        // gets the question naming it, and a second with "trust": "ab:cd" goes on to the scripted
        // status. A testOnly request is asked as well.
        if (scriptedAnswer.trustQuestion && text("trust") != scriptedAnswer.fingerprint.value_or("")) {
            nlohmann::json question{{"status", *scriptedAnswer.trustQuestion},
                                    {"message", scriptedAnswer.trustMessage}};
            if (scriptedAnswer.fingerprint) question["fingerprint"] = *scriptedAnswer.fingerprint;
            return answer(question);
        }
        if (scriptedAnswer.status == "ok" && !testOnly) {
            nlohmann::json entry = listed(text("kind").value_or(""));
            entry["fromCompanion"] = true;
            kept.servers.push_back(std::move(entry));
        }
        return answer({{"status", scriptedAnswer.status}, {"message", scriptedAnswer.message}});
    }

    // Both paths share the scripted answers and the list; they differ only in the kind given to a
    // new entry.
    if (path == "/streams" || path == "/tvheadend") {
        const auto found = kept.streamAnswers.find(address);
        if (found == kept.streamAnswers.end())
            return answer({{"status", "failed"}, {"message", "Nothing plays at " + address + "."}});
        const StreamAnswer& scriptedAnswer = found->second;
        if (scriptedAnswer.signIn) {
            const auto user = text("username");
            if (!user) return answer({{"status", "needsSignIn"}, {"message", "It asks for a user name."}});
            // A missing password differs from the expected one and is refused, whereas a missing
            // user name is asked for above.
            if (*user != scriptedAnswer.signIn->first || text("password") != scriptedAnswer.signIn->second)
                return answer({{"status", "signInRefused"}, {"message", "It refused " + *user + "."}});
        }
        if (scriptedAnswer.status == "ok" && !testOnly)
            kept.streams.push_back(listed(path == "/tvheadend" ? "tvheadend" : "playlist"));
        return answer({{"status", scriptedAnswer.status}, {"message", scriptedAnswer.message}});
    }

    if (path == "/opensubtitles") {
        OpenSubtitlesAccount& account = kept.subtitles;
        const std::string user = text("username").value_or("");
        const auto apiKey = text("apiKey");
        // Reads the state when it is called, so changes to the account must come before the reply
        // is built.
        auto reply = [&](const std::string& status, const std::string& message) {
            return answer({{"status", status}, {"message", message}, {"state", account.state}});
        };
        // An empty user name counts as none.
        if (user.empty() && !apiKey) {
            account.state.erase("username");
            return reply("ok", "Signed out.");
        }
        if (!user.empty()) {
            const auto known = account.passwords.find(user);
            if (known == account.passwords.end() || text("password") != known->second)
                return reply("signInRefused", "OpenSubtitles refused " + user + ".");
        }
        if (apiKey && !account.apiKeys.contains(*apiKey))
            return reply("rejectedKey", "OpenSubtitles rejected the key.");
        // Changed only after both password and key have passed, so a refused request leaves an
        // earlier sign-in as it was.
        if (!user.empty()) account.state["username"] = user;
        return reply("ok", user.empty() ? "The key works." : "Signed in as " + user + ".");
    }
    return std::nullopt;
}

// --- playback

void FakeVelmoraApp::queueStatus(std::vector<StatusReply> replies) {
    std::lock_guard lock(mutex_);
    // Appends, so queuing again extends what is still waiting.
    for (auto& reply : replies) statusQueue_.push_back(std::move(reply));
}

std::size_t FakeVelmoraApp::queuedStatusLeft() const {
    std::lock_guard lock(mutex_);
    return statusQueue_.size();
}

std::optional<std::string> FakeVelmoraApp::playedURL() const {
    std::lock_guard lock(mutex_);
    return playedURL_;
}

// None with `silent` false sends the caller on to the scripts; none with `silent` true means no
// answer at all, so callers must look at the flag before searching further.
std::optional<FakeVelmoraApp::Reply> FakeVelmoraApp::playbackReply(const std::string& method, const std::string& path,
                                                                   const std::string& body, bool& silent) {
    std::lock_guard lock(mutex_);
    if (method == "POST" && path == "/play") {
        const nlohmann::json sent = nlohmann::json::parse(body, nullptr, false);
        if (sent.is_object() && sent.contains("url") && sent["url"].is_string()) playedURL_ = sent["url"];
        // The address has been remembered by now; the caller finds the scripted reply itself.
        if (replies_.contains("POST /play")) return std::nullopt;
        return plainReply(200, "{}");
    }
    if (method != "GET" || path != "/status") return std::nullopt;
    if (!statusQueue_.empty()) {
        StatusReply next = std::move(statusQueue_.front());
        // Taken off for every kind, silent ones included, so each status request uses up one
        // entry.
        statusQueue_.pop_front();
        switch (next.kind) {
            case StatusReply::Kind::silent:
                silent = true;
                return std::nullopt;
            case StatusReply::Kind::error:
                return plainReply(next.status, R"({"error":"The fake app failed."})");
            case StatusReply::Kind::record:
                break;
        }
        // Filled in when the reply is sent rather than when queued, so a test can queue it before
        // anything plays. After a play of "a.mkv" the record says "a.mkv"; before any play it says
        // null.
        if (next.record.is_object() && next.record.value("url", nlohmann::json()) == playedURLMark)
            next.record["url"] = playedURL_ ? nlohmann::json(*playedURL_) : nlohmann::json();
        Reply reply = plainReply(200, next.record.dump());
        reply.delay = next.delay;
        return reply;
    }
    // With nothing queued, scripted or played, the request falls through to the caller's 404.
    if (replies_.contains("GET /status") || !playedURL_) return std::nullopt;
    return plainReply(200, nlohmann::json{{"playing", true}, {"url", *playedURL_}}.dump());
}

}  // namespace velmora::test_support
