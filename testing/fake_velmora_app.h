#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::test_support {

// A stand-in for the Velmora app on an Apple TV, on 127.0.0.1, written from what the
// app is known to speak and sharing no code with the program: its remote API over plain
// HTTP on port P and its TLS link on P + 1, both answered by one script, and a log of
// everything it receives.
//
//   FakeVelmoraApp app;                       // pairing by PIN "1234", link offered
//   app.script("GET", "/status", 200, R"({"playing":false})");
//   ... the client talks to 127.0.0.1:app.port() ...
//   app.httpRequests(); app.linkFrames();
//
// The link: TLS 1.3, a P-256 certificate of the app's own, any client certificate
// accepted and remembered by its key fingerprint. hello is answered with "paired" (the
// client's key was paired and not forgotten since) and "pinRequired" (pairing by PIN),
// then the scripted hello members; pair with the outcome of the pairing script; http
// from a paired client with the scripted reply of its method and path, from any other
// client with "error": "notPaired".
// Plain HTTP: the scripted reply of the method and path (query left out); 401 when a
// web PIN is set and the request's X-PIN is not it. Unscripted paths answer 404.
class FakeVelmoraApp {
public:
    struct Reply {
        int status = 200;
        std::string body;
        // On the link: the reply's "error" ("notPaired", "badRequest"), and whether it
        // carries the status.
        std::optional<std::string> linkError;
        bool linkStatus = true;
        // Answered this long after the request arrived.
        std::chrono::milliseconds delay{0};
    };
    enum class Approval {
        approve,
        deny,
        busy,
        silent,     // never answers
        noOutcome,  // answers without "outcome"
    };
    struct HttpRequest {
        std::string method;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
        std::string body;

        // The first header of this name (any case).
        std::optional<std::string> header(const std::string& name) const;
    };
    struct LinkRequest {
        nlohmann::json header;
        std::string body;
        std::string clientFingerprint;
        int connection = 0;  // 1 for the first link accepted, 2 for the next …
    };
    struct Options {
        bool offersLink = true;
    };

    explicit FakeVelmoraApp(Options options);
    FakeVelmoraApp() : FakeVelmoraApp(Options{}) {}
    ~FakeVelmoraApp();
    FakeVelmoraApp(const FakeVelmoraApp&) = delete;
    FakeVelmoraApp& operator=(const FakeVelmoraApp&) = delete;

    // The web port P; the link is on P + 1.
    std::uint16_t port() const { return port_; }
    std::uint16_t linkPort() const { return static_cast<std::uint16_t>(port_ + 1); }
    // The fingerprint of the app's current link key.
    std::string fingerprint() const;

    // --- the script; every setter may be called while clients talk
    void script(const std::string& method, const std::string& path, Reply reply);
    void script(const std::string& method, const std::string& path, int status, std::string body);
    // Pairing needs this PIN (the default, "1234").
    void setPairingPIN(const std::string& pin);
    // Pairing is approved (or not) on the TV; hello says "pinRequired": false.
    void setApproval(Approval approval);
    // Pair requests are answered this long after they arrive.
    void setPairReplyDelay(std::chrono::milliseconds delay);
    // Members merged into every hello reply; a null member leaves the key out.
    void scriptHello(nlohmann::json members);
    // The plain-HTTP PIN; none: no PIN asked.
    void setWebPIN(std::optional<std::string> pin);
    // The app forgets every paired computer.
    void forgetPairedComputers();
    // Counts the computer of this key as paired.
    void markPaired(const std::string& clientFingerprint);
    // A new link key: links accepted from now on show it.
    void newKey();
    // Closes every open link, as a TV that goes away.
    void closeLinks();
    // Whether the link port takes connections; when not, it refuses them.
    void setLinkOffered(bool offered);

    // --- the app's locations: its servers, streams and OpenSubtitles account, answered
    // from what each request sends. Off until keepLocations; a script of the same method
    // and path answers first.
    //   GET /servers, /streams, /opensubtitles: the lists and the account's state.
    //   POST /servers: the answer scripted for the request's "address" ("failed" for any
    //     other), after its trust question until "trust" names its fingerprint.
    //   POST /streams, /tvheadend: the same per "address", after its sign-in check.
    //   POST /opensubtitles: a user name signs in with its password, a key alone is
    //     checked, neither signs out; the reply carries the state.
    // An add that ends "ok" (and is no test) lists the new server or stream.
    struct ServerAnswer {
        std::string status = "ok";
        std::string message = "Added.";
        // "untrustedCertificate" or "newHostKey", with its message; none: no question.
        std::optional<std::string> trustQuestion;
        std::string trustMessage = "The server isn't trusted yet.";
        // What the question names and "trust" must repeat; none: the question names
        // nothing and "" answers it.
        std::optional<std::string> fingerprint;

        static ServerAnswer replying(std::string status, std::string message) {
            ServerAnswer answer;
            answer.status = std::move(status);
            answer.message = std::move(message);
            return answer;
        }
        // Asks `question` until trusted, then adds with `message`.
        static ServerAnswer askingTrust(std::string question, std::optional<std::string> fingerprint,
                                        std::string trustMessage, std::string message = "Added.") {
            ServerAnswer answer = replying("ok", std::move(message));
            answer.trustQuestion = std::move(question);
            answer.trustMessage = std::move(trustMessage);
            answer.fingerprint = std::move(fingerprint);
            return answer;
        }
    };
    struct StreamAnswer {
        std::string status = "ok";
        std::string message = "Added.";
        // Without a "username": "needsSignIn"; with other credentials than these: "signInRefused".
        std::optional<std::pair<std::string, std::string>> signIn;

        static StreamAnswer replying(std::string status, std::string message) {
            StreamAnswer answer;
            answer.status = std::move(status);
            answer.message = std::move(message);
            return answer;
        }
        // Adds with `message` once signed in as `user` with `password`.
        static StreamAnswer signingIn(std::string user, std::string password, std::string message = "Added.") {
            StreamAnswer answer = replying("ok", std::move(message));
            answer.signIn = {std::move(user), std::move(password)};
            return answer;
        }
    };
    struct OpenSubtitlesAccount {
        nlohmann::json state = {{"needsAPIKey", false}, {"asksForAPIKey", false}};
        std::map<std::string, std::string> passwords;  // the user names and passwords it accepts
        std::set<std::string> apiKeys;                 // the keys it accepts
    };
    struct Locations {
        nlohmann::json servers = nlohmann::json::array();  // entries of GET /servers
        nlohmann::json streams = nlohmann::json::array();  // entries of GET /streams
        std::map<std::string, ServerAnswer> serverAnswers;
        std::map<std::string, StreamAnswer> streamAnswers;
        OpenSubtitlesAccount subtitles;
    };
    void keepLocations(Locations locations);
    // As they stand now.
    Locations locations() const;

    // --- playback: status replies queued one per request, and the play address echoed.
    // GET /status takes the next queued reply first (over plain HTTP and the link alike),
    // then the scripted one; with neither, after a POST /play it answers
    // {"playing": true, "url": the play body's "url", exactly as sent}. A POST /play that
    // is not scripted is answered 200 "{}"; scripted or not, its "url" is remembered.
    struct StatusReply {
        enum class Kind { record, error, silent };
        Kind kind = Kind::record;
        // `record`: the body; a "url" of `playedURLMark` is replaced by the played address.
        nlohmann::json record;
        // `error`: the status, with {"error": "…"} as the body.
        int status = 500;
        std::chrono::milliseconds delay{0};

        static StatusReply of(nlohmann::json record, std::chrono::milliseconds delay = {}) {
            return {Kind::record, std::move(record), 200, delay};
        }
        static StatusReply error(int status) { return {Kind::error, nullptr, status, {}}; }
        // Never answered: the client waits for its time-out (or gives up on it).
        static StatusReply silent() { return {Kind::silent, nullptr, 0, {}}; }
    };
    static constexpr const char* playedURLMark = "<played>";
    void queueStatus(std::vector<StatusReply> replies);
    std::size_t queuedStatusLeft() const;
    // The "url" of the last POST /play, as sent.
    std::optional<std::string> playedURL() const;

    // --- what arrived
    std::vector<HttpRequest> httpRequests() const;
    std::vector<LinkRequest> linkFrames() const;
    // Link frames of one kind ("hello", "pair", "http").
    std::vector<LinkRequest> linkFrames(const std::string& kind) const;
    // Finished TLS handshakes.
    int handshakes() const;
    std::set<std::string> pairedComputers() const;
    bool waitForLinkFrames(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    bool waitForHttpRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    void acceptLoop();
    void serveLink(int fd, int connection);
    void serveHttp(int fd);
    std::optional<Reply> scripted(const std::string& method, const std::string& path) const;
    std::optional<Reply> locationReply(const std::string& method, const std::string& path, const std::string& body);
    nlohmann::json answerLink(const nlohmann::json& header, const std::string& body, const std::string& client,
                              std::string& replyBody, std::chrono::milliseconds& delay, bool& silent);

    Options options_;
    std::uint16_t port_ = 0;
    int httpListener_ = -1;
    int linkListener_ = -1;  // bound; listening only while the link is offered
    std::atomic<bool> stopping_ = false;
    std::atomic<int> closeGeneration_ = 0;
    std::thread acceptThread_;
    std::vector<std::thread> threads_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::shared_ptr<void> context_;  // SSL_CTX
    std::string fingerprint_;
    std::map<std::string, Reply> replies_;
    std::optional<std::string> pairingPIN_ = "1234";
    Approval approval_ = Approval::approve;
    std::chrono::milliseconds pairDelay_{0};
    nlohmann::json helloMembers_ = nlohmann::json::object();
    std::optional<std::string> webPIN_;
    std::set<std::string> paired_;
    bool linkOffered_ = true;
    bool linkListening_ = false;
    std::vector<HttpRequest> httpRequests_;
    std::vector<LinkRequest> linkFrames_;
    int handshakes_ = 0;
    int linkConnections_ = 0;
    std::optional<Locations> locations_;
    int locationsAdded_ = 0;


    // The playback block: the answer of a status or play request it takes, else none;
    // `silent` when the request is to go unanswered.
    std::optional<Reply> playbackReply(const std::string& method, const std::string& path, const std::string& body,
                                       bool& silent);
    std::deque<StatusReply> statusQueue_;
    std::optional<std::string> playedURL_;
};

}  // namespace velmora::test_support
