#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::test_support {

// A stand-in for the Velmora app's link port on 127.0.0.1, written apart from the
// program's link code: a TLS 1.3 server with its own certificate (made with OpenSSL's
// X509 API) that requires a client certificate, accepts any, records the frames and
// the client key fingerprints it sees, and answers each request with a frame of the
// same id and kind and the request's body ("paired": false and "pinRequired": true for
// a hello). Other behaviours show a TV that misbehaves.
class LinkTestPeer {
public:
    enum class Behaviour {
        answer,
        stallHandshake,  // accepts TCP and never speaks
        rsaCertificate,  // answers, with an RSA certificate
        tls12Only,       // speaks TLS 1.2 at most
        silent,          // completes the handshake, reads, never answers
        reverse,         // answers after `batch` frames, last first
        closeAfter,      // closes after `batch` frames without answering
        badLength,       // answers the first frame with a length field above 4 MiB
        badHeader,       // answers the first frame with a header whose "id" is text
    };
    struct Options {
        Behaviour behaviour = Behaviour::answer;
        int batch = 2;
        // Requests whose "path" is "/slow" are answered after this long.
        std::chrono::milliseconds slowDelay{0};
        // Before each answer, also send a reply with an id nobody asked for.
        bool strayReplies = false;
    };

    explicit LinkTestPeer(Options options);
    LinkTestPeer() : LinkTestPeer(Options{}) {}
    ~LinkTestPeer();
    LinkTestPeer(const LinkTestPeer&) = delete;
    LinkTestPeer& operator=(const LinkTestPeer&) = delete;

    std::uint16_t port() const { return port_; }
    // SHA-256 of the DER SubjectPublicKeyInfo of this peer's key, lower-case hex.
    const std::string& fingerprint() const { return fingerprint_; }

    // Headers of the frames received so far, on every connection, in order.
    std::vector<nlohmann::json> headers() const;
    std::vector<std::string> clientFingerprints() const;
    int connections() const;
    // Waits up to `limit` until `count` frames arrived.
    bool waitForFrames(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // Waits up to `limit` until `count` handshakes finished on this side.
    bool waitForClients(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    void acceptLoop();
    void serve(int fd);

    Options options_;
    std::shared_ptr<void> context_;  // SSL_CTX
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::string fingerprint_;
    std::atomic<bool> stopping_ = false;
    std::thread acceptThread_;
    std::vector<std::thread> connectionThreads_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<nlohmann::json> headers_;
    std::vector<std::string> clientFingerprints_;
    int connections_ = 0;
};

// A port on 127.0.0.1 where nothing listens (it was free a moment ago).
std::uint16_t closedLoopbackPort();

}  // namespace velmora::test_support
