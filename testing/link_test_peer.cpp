/*
 * Plays the server side of the link with blocking sockets and one thread per connection.
 * acceptLoop() hands each accepted socket to serve(), which does the handshake, cuts the byte
 * stream into frames, records each header and then answers as options_.behaviour says. The
 * recorded headers, fingerprints and connection count are shared with the test's thread under
 * mutex_, and changed_ wakes the waitFor methods. Blocking calls are cut into 20 ms steps so that
 * the threads see stopping_ and the destructor can join them.
 */
#include "testing/link_test_peer.h"

#include <openssl/err.h>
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
#include <stdexcept>

#include "testing/test_link_wire.h"

namespace velmora::test_support {
namespace {

using Clock = std::chrono::steady_clock;

// Clears the fingerprint for the RSA certificate, so fingerprint() is empty for that behaviour.
SSL_CTX* makeContext(const LinkTestPeer::Options& options, std::string& fingerprint) {
    const bool rsa = options.behaviour == LinkTestPeer::Behaviour::rsaCertificate;
    SSL_CTX* context = makeTestServerContext(
        {"Test TV", 7, rsa, options.behaviour == LinkTestPeer::Behaviour::tls12Only}, fingerprint);
    if (rsa) fingerprint.clear();
    return context;
}

struct Request {
    nlohmann::json header;
    std::string body;
};

// An answer built when its request arrived and held back until `at`.
struct Due {
    Clock::time_point at;
    std::string bytes;
};

}  // namespace

// Binding to port 0 lets the kernel pick a free port, which getsockname then reads back. The
// socket never listens, and closing it frees the port again.
std::uint16_t closedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

LinkTestPeer::LinkTestPeer(Options options) : options_(options) {
    // OpenSSL writes to the socket with write(): a client that went away must not end the test program.
    ::signal(SIGPIPE, SIG_IGN);
    // The deleter restores the type, which lets the header hold the context as void and stay free
    // of OpenSSL includes.
    context_ = std::shared_ptr<void>(makeContext(options_, fingerprint_),
                                     [](void* context) { SSL_CTX_free(static_cast<SSL_CTX*>(context)); });
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the test peer couldn't listen");
    port_ = ntohs(address.sin_port);
    // Started last, because the loop uses the listener and the context straight away.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

LinkTestPeer::~LinkTestPeer() {
    // The accept thread is joined first: it alone appends to connectionThreads_, so the vector no
    // longer changes when its threads are joined. The listener is closed after that, since the
    // loop polls it.
    stopping_ = true;
    acceptThread_.join();
    for (auto& thread : connectionThreads_) thread.join();
    ::close(listener_);
}

std::vector<nlohmann::json> LinkTestPeer::headers() const {
    std::lock_guard lock(mutex_);
    return headers_;
}

std::vector<std::string> LinkTestPeer::clientFingerprints() const {
    std::lock_guard lock(mutex_);
    return clientFingerprints_;
}

int LinkTestPeer::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

// Counts frames over all connections and returns false when the limit passes first. A frame counts
// before it is answered, so true doesn't mean that a reply was sent.
bool LinkTestPeer::waitForFrames(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return headers_.size() >= count; });
}

bool LinkTestPeer::waitForClients(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return clientFingerprints_.size() >= count; });
}

void LinkTestPeer::acceptLoop() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 20) <= 0) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        {
            std::lock_guard lock(mutex_);
            // Counts accepted TCP connections, including those whose handshake stalls or fails.
            ++connections_;
        }
        connectionThreads_.emplace_back([this, fd] { serve(fd); });
    }
}

void LinkTestPeer::serve(int fd) {
    // Short receive time-outs let the loops below notice the end of the test.
    timeval tick{0, 20000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
    if (options_.behaviour == Behaviour::stallHandshake) {
        while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::close(fd);
        return;
    }
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_.get()));
    SSL_set_fd(ssl, fd);
    // A receive time-out shows up as WANT_READ, which means try again unless the test is ending.
    // Other errors, and a closed connection, end the caller's loop.
    auto retry = [&](int result) {
        const int error = SSL_get_error(ssl, result);
        return !stopping_ && (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE);
    };
    int result = 0;
    while ((result = SSL_accept(ssl)) <= 0 && retry(result)) {}
    if (result == 1) {
        if (X509* client = SSL_get1_peer_certificate(ssl)) {
            std::lock_guard lock(mutex_);
            clientFingerprints_.push_back(publicKeyFingerprint(X509_get0_pubkey(client)));
            X509_free(client);
        }
        changed_.notify_all();
        std::string buffer;
        std::vector<Request> batch;
        std::vector<Due> due;
        int received = 0;
        bool open = true;
        // Echoes id, kind and body; an id or kind missing from the request comes back as null. A
        // stray reply is put in front of the real one, in the same write.
        auto answerOf = [&](const Request& request) {
            nlohmann::json header{{"id", request.header.value("id", nlohmann::json())},
                                  {"kind", request.header.value("kind", nlohmann::json())}};
            if (header["kind"] == "hello") {
                header["paired"] = false;
                header["pinRequired"] = true;
            }
            std::string bytes;
            if (options_.strayReplies) bytes += encodeTestFrame({{"id", 999999}, {"kind", "http"}}, "stray");
            return bytes + encodeTestFrame(header, request.body);
        };
        auto send = [&](const std::string& bytes) {
            if (!bytes.empty() && SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) <= 0) open = false;
        };
        while (open && !stopping_) {
            const auto now = Clock::now();
            // Reached again after each read or 20 ms time-out, so a held answer leaves at most
            // about one tick late while the connection is quiet. Later requests can be answered
            // before it.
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
            // The first length counts everything after itself: the 4-byte header length, the
            // header and the body. With length 30 and header length 20, the frame takes 34 bytes,
            // the header starts at offset 8 and the body is the last 30 - 4 - 20 = 6 bytes. One
            // read may bring part of a frame or several, so the rest stays in the buffer.
            while (open && buffer.size() >= 8 && buffer.size() >= 4 + std::size_t{readBigEndian32(buffer, 0)}) {
                const std::uint32_t length = readBigEndian32(buffer, 0);
                const std::uint32_t headerLength = readBigEndian32(buffer, 4);
                Request request{nlohmann::json::parse(buffer.substr(8, headerLength), nullptr, false),
                                buffer.substr(8 + headerLength, length - 4 - headerLength)};
                buffer.erase(0, 4 + std::size_t{length});
                {
                    std::lock_guard lock(mutex_);
                    headers_.push_back(request.header);
                }
                changed_.notify_all();
                ++received;
                switch (options_.behaviour) {
                    case Behaviour::silent:
                        break;
                    case Behaviour::closeAfter:
                        // `received` counts this connection's frames only. Closing also ends the
                        // inner loop, so frames still in the buffer are not recorded.
                        if (received >= options_.batch) open = false;
                        break;
                    case Behaviour::badLength: {
                        std::string bytes;
                        // 0x400001 is 4194305, one more than the 4194304 bytes of 4 MiB. Only 64
                        // bytes follow, so a client that waited for the whole frame would hang.
                        appendBigEndian32(bytes, 0x400001);
                        send(bytes + std::string(64, 'x'));
                        break;
                    }
                    case Behaviour::badHeader:
                        send(encodeTestFrame({{"id", "1"}, {"kind", "http"}}, ""));
                        break;
                    case Behaviour::reverse:
                        batch.push_back(request);
                        // With a batch of 3, ids 1, 2 and 3 are answered as 3, 2, 1. An incomplete
                        // batch gets no answer.
                        if (static_cast<int>(batch.size()) == options_.batch) {
                            for (auto item = batch.rbegin(); item != batch.rend(); ++item) send(answerOf(*item));
                            batch.clear();
                        }
                        break;
                    // Taken by answer, rsaCertificate and tls12Only, which differ only in their
                    // TLS context.
                    default:
                        if (request.header.value("path", "") == "/slow")
                            due.push_back({Clock::now() + options_.slowDelay, answerOf(request)});
                        else
                            send(answerOf(request));
                }
            }
        }
    }
    // SSL_set_fd leaves the socket open when the SSL object is freed, so it is closed separately.
    // Answers still held in `due` are dropped.
    SSL_free(ssl);
    ::close(fd);
}

}  // namespace velmora::test_support
