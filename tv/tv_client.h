#pragma once

// The client of the Velmora app's JSON remote API on one Apple TV.
//
//   auto client = TVClient::make(tv, links, secrets);   // none without a valid address
//   TVStatus status = co_await client->status();
//
// Every call goes over the TV's paired link when the app offers one, else over plain
// HTTP to the app's web port with the web-remote PIN in "X-PIN". Every call fails with
// `TVClient::Failure`:
//   pairing      "This computer isn't paired with the Apple TV yet."      (with the need)
//   unreachable  "Can't reach the Apple TV: " + why                       (link or transport)
//   refused      the app's "error" text, or "The Apple TV answered HTTP N."
//   pinRequired  "This Apple TV asks for its web remote PIN."             (status 401)
//   needsUpdate  "Velmora on this Apple TV is too old to receive passwords safely. Update it, then try again."
// A request that carries secrets (a password, an API key) never goes over plain HTTP:
// without a link it fails with needsUpdate and nothing is sent. Neither does any
// request to a TV with a stored pairing: its link port refusing fails the call as
// unreachable, so that blocking the link cannot force requests into the clear.
// A reply body that does not read as the expected record throws JSONReadError; a
// request body the JSON writer refuses throws its error before anything is sent.
// Cancelling the awaiting coroutine cancels the link exchange (closing that link) or
// the HTTP transfer; the cancellation passes through unchanged.

#include <boost/asio/awaitable.hpp>
#include <boost/url/url.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/http_fetch.h"
#include "base/secret_store.h"
#include "base/user_error.h"
#include "tv/apple_tv.h"
#include "tv/server_records.h"
#include "tv/stream_records.h"
#include "tv/tv_links.h"
#include "tv/tv_status.h"

namespace velmora {

class TVClientFailure : public UserError {
public:
    enum class Kind { pairing, unreachable, refused, pinRequired, needsUpdate };

    static TVClientFailure pairing(TVPairingNeed need);
    static TVClientFailure unreachable(const std::string& why);
    static TVClientFailure refused(const std::string& sentence);
    static TVClientFailure pinRequired();
    static TVClientFailure needsUpdate();

    Kind kind() const { return kind_; }
    // The need of `pairing`.
    const std::optional<TVPairingNeed>& need() const { return need_; }
    // The payload of `unreachable` (what went wrong) and `refused` (the sentence).
    const std::string& detail() const { return detail_; }

    bool operator==(const TVClientFailure& other) const {
        return kind_ == other.kind_ && need_ == other.need_ && detail_ == other.detail_;
    }

private:
    TVClientFailure(Kind kind, const std::string& sentence, std::string detail, std::optional<TVPairingNeed> need)
        : UserError(sentence), kind_(kind), detail_(std::move(detail)), need_(need) {}
    Kind kind_;
    std::string detail_;
    std::optional<TVPairingNeed> need_;
};

// The case's name: "pairing", "unreachable", "refused", "pinRequired", "needsUpdate".
std::string_view tvFailureKindName(TVClientFailure::Kind kind);

// "first", "newIdentity", "forgotten".
std::string_view pairingReasonName(TVPairingNeed::Reason reason);

// Time limits of plain-HTTP requests: without data, and in all.
struct TVHttpSession {
    std::chrono::milliseconds idle;
    std::chrono::milliseconds total;
    bool operator==(const TVHttpSession&) const = default;
};
// Every request that names no session.
inline constexpr TVHttpSession quickTVSession{std::chrono::seconds(6), std::chrono::seconds(10)};
// The requests that make the app contact another server and test it.
inline constexpr TVHttpSession slowTVSession{std::chrono::seconds(60), std::chrono::seconds(90)};

inline constexpr const char* webPINService = "eu.vexo.VelmoraCompanion.tv-pin";
// The largest plain-HTTP answer taken, as large as a link frame may be.
inline constexpr std::size_t maxTVAnswerBytes = 4194304;

// One call as built: the URL's path names the endpoint.
struct TVRequest {
    std::string method = "GET";
    boost::urls::url url;
    FetchHeaders headers;
    std::optional<std::string> body;
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
};

class TVClient {
public:
    using Failure = TVClientFailure;

    // None when the TV's host and port form no address. Reads the TV's web-remote PIN now.
    // Plain-HTTP calls go through `http`, which outlives every call (the program's one
    // client of blocking HTTP calls).
    static std::optional<TVClient> make(AppleTV tv, std::shared_ptr<TVLinks> links, SecretStore& secrets,
                                        HttpClient& http);

    const boost::urls::url& base() const { return base_; }
    const std::optional<std::string>& pin() const { return pin_; }
    const AppleTV& tv() const { return tv_; }

    asio::awaitable<TVStatus> status() const;
    // The URL as given.
    asio::awaitable<void> play(std::string url) const;
    asio::awaitable<void> seek(double seconds) const;
    asio::awaitable<void> pause() const;
    asio::awaitable<void> resume() const;
    asio::awaitable<void> stop() const;
    asio::awaitable<ServerListing> servers() const;
    asio::awaitable<ServerReply> addServer(ServerRequest request) const;
    asio::awaitable<StreamListing> streams() const;
    // `path` is "streams" or "tvheadend".
    asio::awaitable<StreamReply> addStream(StreamRequest request, std::string path) const;
    asio::awaitable<OpenSubtitlesState> openSubtitles() const;
    asio::awaitable<OpenSubtitlesReply> saveOpenSubtitles(OpenSubtitlesRequest request) const;
    // The TV's SSH public key line, trimmed.
    asio::awaitable<std::string> sshKey() const;

    // `base` with `path` as one more path component; "Content-Type: application/json"
    // always, "X-PIN" when a PIN is stored; a 60-second time-out.
    TVRequest makeTVRequest(std::string_view path, std::string method) const;
    // Sends over the link or plain HTTP and gives the reply body. No session: the quick
    // one, and 10 s on the link; a session: that one, and the request's time-out on the link.
    asio::awaitable<std::string> sendTVRequest(TVRequest request, std::optional<TVHttpSession> session,
                                               bool carriesSecrets) const;

private:
    TVClient(AppleTV tv, boost::urls::url base, std::optional<std::string> pin, std::shared_ptr<TVLinks> links,
             HttpClient& http)
        : tv_(std::move(tv)), base_(std::move(base)), pin_(std::move(pin)), links_(std::move(links)), http_(&http) {}

    // The coroutines hold their own copy of the client, so a call outlives the client it was made on.
    static asio::awaitable<std::string> sendTVRequestOf(TVClient self, TVRequest request,
                                                        std::optional<TVHttpSession> session, bool carriesSecrets);
    static asio::awaitable<std::string> sendOverHttp(HttpClient& http, TVRequest request, TVHttpSession session);
    static asio::awaitable<TVStatus> statusOf(TVClient self);
    static asio::awaitable<void> playOf(TVClient self, std::string url);
    static asio::awaitable<void> seekOf(TVClient self, double seconds);
    static asio::awaitable<void> pauseOf(TVClient self);
    static asio::awaitable<void> resumeOf(TVClient self);
    static asio::awaitable<void> stopOf(TVClient self);
    static asio::awaitable<ServerListing> serversOf(TVClient self);
    static asio::awaitable<ServerReply> addServerOf(TVClient self, ServerRequest request);
    static asio::awaitable<StreamListing> streamsOf(TVClient self);
    static asio::awaitable<StreamReply> addStreamOf(TVClient self, StreamRequest request, std::string path);
    static asio::awaitable<OpenSubtitlesState> openSubtitlesOf(TVClient self);
    static asio::awaitable<OpenSubtitlesReply> saveOpenSubtitlesOf(TVClient self, OpenSubtitlesRequest request);
    static asio::awaitable<std::string> sshKeyOf(TVClient self);
    asio::awaitable<std::string> sendJSON(std::string_view path, std::string method, const nlohmann::json& body,
                                          std::optional<TVHttpSession> session, bool carriesSecrets) const;

    AppleTV tv_;
    boost::urls::url base_;
    std::optional<std::string> pin_;
    std::shared_ptr<TVLinks> links_;
    HttpClient* http_;
};

// The status rules: 2xx gives the body; 404 and 401 their failures; else the body's
// JSON "error" string, or "The Apple TV answered HTTP N.", as `refused`.
std::string tvReplyBody(long status, std::string body);

// The TV's stored web-remote PIN; none when there is none or the store can't be read.
std::optional<std::string> loadWebPIN(SecretStore& secrets, const AppleTV& tv);
// Stores the PIN of the TV, or removes it when absent or empty. A store that fails is
// logged, not reported: the next call then asks for the PIN again.
void saveWebPIN(SecretStore& secrets, const std::optional<std::string>& pin, const AppleTV& tv);

// Whether each request carries secrets and so never goes over plain HTTP.
bool carriesSecrets(const ServerRequest& request);
bool carriesSecrets(const StreamRequest& request);
bool carriesSecrets(const OpenSubtitlesRequest& request);

}  // namespace velmora
