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

namespace velmora::test_support {
namespace {

using Clock = std::chrono::steady_clock;

std::string sha256Hex(const unsigned char* data, std::size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr);
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0xF];
    }
    return text;
}

std::string keyFingerprint(EVP_PKEY* key) {
    unsigned char* info = nullptr;
    const int length = i2d_PUBKEY(key, &info);
    if (length <= 0) return {};
    std::string text = sha256Hex(info, static_cast<std::size_t>(length));
    OPENSSL_free(info);
    return text;
}

int acceptAny(int, X509_STORE_CTX*) { return 1; }

SSL_CTX* makeContext(const LinkTestPeer::Options& options, std::string& fingerprint) {
    const bool rsa = options.behaviour == LinkTestPeer::Behaviour::rsaCertificate;
    EVP_PKEY* key = rsa ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t{2048})
                        : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* certificate = X509_new();
    X509_set_version(certificate, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 7);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Test TV"), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509_set_pubkey(certificate, key);
    X509_sign(certificate, key, EVP_sha256());
    fingerprint = rsa ? std::string() : keyFingerprint(key);

    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (options.behaviour == LinkTestPeer::Behaviour::tls12Only) {
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
        SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
    } else {
        SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
    }
    SSL_CTX_use_certificate(context, certificate);
    SSL_CTX_use_PrivateKey(context, key);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, acceptAny);
    SSL_CTX_set_num_tickets(context, 0);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return context;
}

void appendBE(std::string& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(value >> shift);
}

std::uint32_t readBE(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

std::string frame(const nlohmann::json& header, const std::string& body) {
    const std::string text = header.dump();
    std::string bytes;
    appendBE(bytes, static_cast<std::uint32_t>(4 + text.size() + body.size()));
    appendBE(bytes, static_cast<std::uint32_t>(text.size()));
    return bytes + text + body;
}

struct Request {
    nlohmann::json header;
    std::string body;
};

struct Due {
    Clock::time_point at;
    std::string bytes;
};

}  // namespace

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
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

LinkTestPeer::~LinkTestPeer() {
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
    auto retry = [&](int result) {
        const int error = SSL_get_error(ssl, result);
        return !stopping_ && (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE);
    };
    int result = 0;
    while ((result = SSL_accept(ssl)) <= 0 && retry(result)) {}
    if (result == 1) {
        if (X509* client = SSL_get1_peer_certificate(ssl)) {
            std::lock_guard lock(mutex_);
            clientFingerprints_.push_back(keyFingerprint(X509_get0_pubkey(client)));
            X509_free(client);
        }
        changed_.notify_all();
        std::string buffer;
        std::vector<Request> batch;
        std::vector<Due> due;
        int received = 0;
        bool open = true;
        auto answerOf = [&](const Request& request) {
            nlohmann::json header{{"id", request.header.value("id", nlohmann::json())},
                                  {"kind", request.header.value("kind", nlohmann::json())}};
            if (header["kind"] == "hello") {
                header["paired"] = false;
                header["pinRequired"] = true;
            }
            std::string bytes;
            if (options_.strayReplies) bytes += frame({{"id", 999999}, {"kind", "http"}}, "stray");
            return bytes + frame(header, request.body);
        };
        auto send = [&](const std::string& bytes) {
            if (!bytes.empty() && SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) <= 0) open = false;
        };
        while (open && !stopping_) {
            const auto now = Clock::now();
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
            while (open && buffer.size() >= 8 && buffer.size() >= 4 + std::size_t{readBE(buffer, 0)}) {
                const std::uint32_t length = readBE(buffer, 0);
                const std::uint32_t headerLength = readBE(buffer, 4);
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
                        if (received >= options_.batch) open = false;
                        break;
                    case Behaviour::badLength: {
                        std::string bytes;
                        appendBE(bytes, 0x400001);
                        send(bytes + std::string(64, 'x'));
                        break;
                    }
                    case Behaviour::badHeader:
                        send(frame({{"id", "1"}, {"kind", "http"}}, ""));
                        break;
                    case Behaviour::reverse:
                        batch.push_back(request);
                        if (static_cast<int>(batch.size()) == options_.batch) {
                            for (auto item = batch.rbegin(); item != batch.rend(); ++item) send(answerOf(*item));
                            batch.clear();
                        }
                        break;
                    default:
                        if (request.header.value("path", "") == "/slow")
                            due.push_back({Clock::now() + options_.slowDelay, answerOf(request)});
                        else
                            send(answerOf(request));
                }
            }
        }
    }
    SSL_free(ssl);
    ::close(fd);
}

}  // namespace velmora::test_support
