/*
 * Sends requests to one Apple TV and turns the answers into typed values. Each public call builds
 * a TVRequest or a JSON body and hands it to sendTVRequestOf, which tries the paired link first
 * and falls back to plain HTTP when there is no link and the TV was not paired. Both ways end in
 * tvReplyBody, which returns a good body or throws a TVClientFailure. Requests that hold passwords
 * or keys are marked by carriesSecrets, and the mark keeps them off plain HTTP. The web remote PIN
 * is kept in the secret store under the TV's id.
 */
#include "tv/tv_client.h"

#include <boost/url/parse.hpp>

#include "base/json_fields.h"
#include "base/log.h"
#include "base/utf8_text.h"
#include "tv/link_connection.h"
#include "tv/link_frame.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

const Logger logger("remote");

// The limit for a link request whose caller gives no session.
constexpr auto quickLinkTimeout = 10s;

// A pairing failure that does not say what is needed cannot guide the user through pairing, so it
// is reported as unreachable with its message.
TVClientFailure fromLinkFailure(const TVLinkFailure& failure) {
    if (failure.kind() == TVLinkFailure::Kind::pairing && failure.need())
        return TVClientFailure::pairing(*failure.need());
    return TVClientFailure::unreachable(failure.message());
}

template <typename T>
T decodeReply(const std::string& body) {
    // Parsing with exceptions off gives a discarded value for bad JSON, which is then thrown as
    // the same JSONReadError type the field readers use.
    const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded()) throw JSONReadError("The Apple TV's answer isn't JSON.");
    T value{};
    json_fields::readValue(parsed, value);
    return value;
}

// An empty secret counts as none, so a form field left blank does not block sending over HTTP.
bool present(const std::optional<std::string>& secret) { return secret && !secret->empty(); }

}  // namespace

TVClientFailure TVClientFailure::pairing(TVPairingNeed need) {
    return {Kind::pairing, "This computer isn't paired with the Apple TV yet.", "", need};
}

// Keeps the bare reason beside the full sentence: "timed out" gives "Can't reach the Apple TV:
// timed out" and "timed out".
TVClientFailure TVClientFailure::unreachable(const std::string& why) {
    return {Kind::unreachable, "Can't reach the Apple TV: " + why, why, std::nullopt};
}

TVClientFailure TVClientFailure::refused(const std::string& sentence) {
    return {Kind::refused, sentence, sentence, std::nullopt};
}

TVClientFailure TVClientFailure::pinRequired() {
    return {Kind::pinRequired, "This Apple TV asks for its web remote PIN.", "", std::nullopt};
}

// Thrown when a request with secrets would otherwise have to go over plain HTTP.
TVClientFailure TVClientFailure::needsUpdate() {
    return {Kind::needsUpdate,
            "Velmora on this Apple TV is too old to receive passwords safely. Update it, then try again.", "",
            std::nullopt};
}

std::string_view tvFailureKindName(TVClientFailure::Kind kind) {
    switch (kind) {
        case TVClientFailure::Kind::pairing:
            return "pairing";
        case TVClientFailure::Kind::unreachable:
            return "unreachable";
        case TVClientFailure::Kind::refused:
            return "refused";
        case TVClientFailure::Kind::pinRequired:
            return "pinRequired";
        case TVClientFailure::Kind::needsUpdate:
            return "needsUpdate";
    }
    // Reached only by a value outside the enum, since each listed kind returns above.
    return "";
}

std::string_view pairingReasonName(TVPairingNeed::Reason reason) {
    switch (reason) {
        case TVPairingNeed::Reason::first:
            return "first";
        case TVPairingNeed::Reason::newIdentity:
            return "newIdentity";
        case TVPairingNeed::Reason::forgotten:
            return "forgotten";
    }
    return "";
}

// Gives nothing when the TV's host and port make no usable URL.
std::optional<TVClient> TVClient::make(AppleTV tv, std::shared_ptr<TVLinks> links, SecretStore& secrets,
                                       HttpClient& http) {
    auto base = tv.baseURL();
    if (!base) return std::nullopt;
    // Read before tv is moved from in the next statement. The client keeps this copy, so a PIN
    // saved later takes effect in clients made after that.
    auto pin = loadWebPIN(secrets, tv);
    return TVClient(std::move(tv), std::move(*base), std::move(pin), std::move(links), http);
}

TVRequest TVClient::makeTVRequest(std::string_view path, std::string method) const {
    TVRequest request;
    request.method = std::move(method);
    request.url = base_;
    // The path is added as one segment, so a "/" inside it would be percent-encoded rather than
    // split it in two.
    request.url.segments().push_back(path);
    request.headers.emplace_back("Content-Type", "application/json");
    if (pin_) request.headers.emplace_back("X-PIN", *pin_);
    return request;
}

// Not a coroutine itself: it copies the client into the coroutine's own frame, so the TVClient it
// was called on may be gone before the request ends. The public calls below follow the same
// pattern.
asio::awaitable<std::string> TVClient::sendTVRequest(TVRequest request, std::optional<TVHttpSession> session,
                                                     bool carriesSecrets) const {
    return sendTVRequestOf(*this, std::move(request), session, carriesSecrets);
}

asio::awaitable<std::string> TVClient::sendTVRequestOf(TVClient self, TVRequest request,
                                                       std::optional<TVHttpSession> session, bool carriesSecrets) {
    std::shared_ptr<TVLinkConnection> connection;
    // The failure is carried out of the handler because C++ does not allow co_await inside a catch
    // block, and the fallback below needs to await.
    std::optional<TVLinkFailure> linkFailure;
    try {
        connection = co_await self.links_->linkConnection(self.tv_);
    } catch (const TVLinkFailure& failure) {
        linkFailure = failure;
    }
    if (linkFailure) {
        // Only the lack of a link leads on to HTTP. Other link failures end the request here, so
        // they cannot push it onto the unencrypted way.
        if (linkFailure->kind() != TVLinkFailure::Kind::noLink) throw fromLinkFailure(*linkFailure);
        // Someone who blocks the link port of a paired TV must not get its PIN and play
        // addresses in the clear.
        const bool paired = co_await self.links_->isPaired(self.tv_);
        if (paired) throw Failure::unreachable("The Apple TV refused the link connection.");
        // Checked after pairing, so a paired TV gives unreachable here, and an unpaired one gives
        // needsUpdate if the request has secrets.
        if (carriesSecrets) throw Failure::needsUpdate();
        std::string body = co_await sendOverHttp(*self.http_, std::move(request), session.value_or(quickTVSession));
        co_return body;
    }

    // A link can be open before the TV is paired; the request goes out only when nothing is needed
    // any more.
    const std::optional<TVPairingNeed> need = co_await self.links_->pairingNeed(self.tv_, connection);
    if (need) throw Failure::pairing(*need);

    // The headers, the PIN among them, stay off the link.
    LinkHeader header;
    header.kind = LinkHeader::Kind::http;
    header.method = request.method.empty() ? "GET" : request.method;
    const std::string path(request.url.encoded_path());
    header.path = path.empty() ? "/" : path;
    LinkBytes body;
    if (request.body) body.assign(request.body->begin(), request.body->end());
    // Over the link a session only selects which limit applies: with one, the request's own
    // timeout; without one, 10 seconds. The session's idle and total times are used over HTTP.
    const std::chrono::steady_clock::duration timeout =
        session ? std::chrono::steady_clock::duration(request.timeout) : quickLinkTimeout;
    LinkFrame reply;
    std::optional<Failure> exchangeFailure;
    try {
        reply = co_await connection->request(std::move(header), std::move(body), timeout);
    } catch (const TVLinkFailure& failure) {
        exchangeFailure = fromLinkFailure(failure);
    } catch (const LinkUnreachable& failure) {
        exchangeFailure = Failure::unreachable(failure.sentence());
    }
    if (exchangeFailure) throw *exchangeFailure;

    // The TV no longer knows this computer, although the checks above let the request through. The
    // connection's hello is changed to unpaired to record that, and the reason is forgotten rather
    // than first. If the hello does not say whether a PIN is needed, one is assumed.
    if (reply.header.error == LinkRefusal::notPaired) {
        LinkHeader hello = connection->hello();
        hello.paired = false;
        connection->setHello(hello);
        throw Failure::pairing({TVPairingNeed::Reason::forgotten, hello.pinRequired.value_or(true)});
    }
    // An answer with no HTTP status never reached the TV's request handling, so there is no body
    // to judge.
    if (!reply.header.status) throw Failure::unreachable("The Apple TV refused the request.");
    co_return tvReplyBody(*reply.header.status, std::string(reply.body.begin(), reply.body.end()));
}

asio::awaitable<std::string> TVClient::sendOverHttp(HttpClient& http, TVRequest request, TVHttpSession session) {
    FetchRequest fetch;
    fetch.url = std::string(request.url.buffer());
    fetch.method = request.method;
    fetch.headers = request.headers;
    fetch.body = request.body;
    // The shorter limit wins: a 60-second request in a session with 10 seconds of idle time waits
    // 10.
    fetch.timeout = std::min(request.timeout, session.idle);
    fetch.totalTimeout = session.total;
    // A redirect is not followed, so the PIN header and body go to no other address; the 3xx
    // answer becomes a refusal in tvReplyBody.
    fetch.followRedirects = false;
    fetch.noProxy = true;
    // The extra byte lets the check below tell a body of exactly the limit, which is accepted,
    // from a longer one.
    fetch.maxBodyBytes = maxTVAnswerBytes + 1;
    FetchResponse response;
    std::optional<Failure> transportFailure;
    try {
        response = co_await http.fetch(std::move(fetch));
    } catch (const HttpFetchError& error) {
        transportFailure = Failure::unreachable(error.what());
    }
    if (transportFailure) throw *transportFailure;
    if (response.body.size() > maxTVAnswerBytes) throw Failure::unreachable("The Apple TV's answer was too large.");
    co_return tvReplyBody(response.status, std::move(response.body));
}

// 404 and 401 are decided by status alone, whatever the body says. For other failures the TV's own
// text is used if there is one: 500 with {"error":"Busy"} gives "Busy", while 500 with a body that
// is not JSON gives "The Apple TV answered HTTP 500."
std::string tvReplyBody(long status, std::string body) {
    if (status >= 200 && status <= 299) return body;
    if (status == 404)
        throw TVClientFailure::refused(
            "This Apple TV's Velmora doesn't know that request. Update Velmora on the Apple TV.");
    if (status == 401) throw TVClientFailure::pinRequired();
    const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    // A body that did not parse is no object either, so it needs no check of its own.
    if (parsed.is_object()) {
        const auto error = parsed.find("error");
        if (error != parsed.end() && error->is_string()) throw TVClientFailure::refused(error->get<std::string>());
    }
    throw TVClientFailure::refused("The Apple TV answered HTTP " + std::to_string(status) + ".");
}

// Unlike the public calls this is a member coroutine that uses the client, path and body by
// reference. The caller has to keep all three alive until it finishes, as the functions below do
// by awaiting it at once with self in their own frame.
asio::awaitable<std::string> TVClient::sendJSON(std::string_view path, std::string method, const nlohmann::json& body,
                                                std::optional<TVHttpSession> session, bool secrets) const {
    TVRequest request = makeTVRequest(path, std::move(method));
    request.body = body.dump();  // a writer error leaves before anything is sent
    std::string reply = co_await sendTVRequest(std::move(request), session, secrets);
    co_return reply;
}

asio::awaitable<TVStatus> TVClient::status() const { return statusOf(*this); }

asio::awaitable<TVStatus> TVClient::statusOf(TVClient self) {
    // Without a session the request gets the short limits: 10 seconds over the link,
    // quickTVSession over HTTP.
    const std::string body = co_await self.sendTVRequest(self.makeTVRequest("status", "GET"), std::nullopt, false);
    co_return decodeReply<TVStatus>(body);
}

asio::awaitable<void> TVClient::play(std::string url) const { return playOf(*this, std::move(url)); }

asio::awaitable<void> TVClient::playOf(TVClient self, std::string url) {
    const nlohmann::json body = {{"url", std::move(url)}};
    // The answer's text is not used; a refusal or lost connection arrives as an exception.
    co_await self.sendJSON("play", "POST", body, std::nullopt, false);
}

asio::awaitable<void> TVClient::seek(double seconds) const { return seekOf(*this, seconds); }

asio::awaitable<void> TVClient::seekOf(TVClient self, double seconds) {
    const nlohmann::json body = {{"seconds", seconds}};
    co_await self.sendJSON("seek", "POST", body, std::nullopt, false);
}

asio::awaitable<void> TVClient::pause() const { return pauseOf(*this); }

asio::awaitable<void> TVClient::pauseOf(TVClient self) {
    // An explicit empty object, because a default-made JSON value would be sent as "null".
    const nlohmann::json body = nlohmann::json::object();
    co_await self.sendJSON("pause", "POST", body, std::nullopt, false);
}

asio::awaitable<void> TVClient::resume() const { return resumeOf(*this); }

asio::awaitable<void> TVClient::resumeOf(TVClient self) {
    const nlohmann::json body = nlohmann::json::object();
    co_await self.sendJSON("resume", "POST", body, std::nullopt, false);
}

asio::awaitable<void> TVClient::stop() const { return stopOf(*this); }

asio::awaitable<void> TVClient::stopOf(TVClient self) {
    const nlohmann::json body = nlohmann::json::object();
    co_await self.sendJSON("stop", "POST", body, std::nullopt, false);
}

asio::awaitable<ServerListing> TVClient::servers() const { return serversOf(*this); }

asio::awaitable<ServerListing> TVClient::serversOf(TVClient self) {
    const std::string body = co_await self.sendTVRequest(self.makeTVRequest("servers", "GET"), std::nullopt, false);
    co_return decodeReply<ServerListing>(body);
}

asio::awaitable<ServerReply> TVClient::addServer(ServerRequest request) const {
    return addServerOf(*this, std::move(request));
}

asio::awaitable<ServerReply> TVClient::addServerOf(TVClient self, ServerRequest request) {
    // Taken from the typed request, since sendJSON sees plain JSON and cannot tell which fields
    // are secret.
    const bool secrets = carriesSecrets(request);
    const nlohmann::json sent = request;
    // The slow session gives the TV more than the short limits: over the link it replaces the 10
    // seconds with the request's own timeout.
    const std::string body = co_await self.sendJSON("servers", "POST", sent, slowTVSession, secrets);
    co_return decodeReply<ServerReply>(body);
}

asio::awaitable<StreamListing> TVClient::streams() const { return streamsOf(*this); }

asio::awaitable<StreamListing> TVClient::streamsOf(TVClient self) {
    const std::string body = co_await self.sendTVRequest(self.makeTVRequest("streams", "GET"), std::nullopt, false);
    co_return decodeReply<StreamListing>(body);
}

asio::awaitable<StreamReply> TVClient::addStream(StreamRequest request, std::string path) const {
    return addStreamOf(*this, std::move(request), std::move(path));
}

// The path is taken by value, so the view passed to sendJSON stays valid while the request runs.
asio::awaitable<StreamReply> TVClient::addStreamOf(TVClient self, StreamRequest request, std::string path) {
    const bool secrets = carriesSecrets(request);
    const nlohmann::json sent = request;
    const std::string body = co_await self.sendJSON(path, "POST", sent, slowTVSession, secrets);
    co_return decodeReply<StreamReply>(body);
}

asio::awaitable<OpenSubtitlesState> TVClient::openSubtitles() const { return openSubtitlesOf(*this); }

asio::awaitable<OpenSubtitlesState> TVClient::openSubtitlesOf(TVClient self) {
    const std::string body =
        co_await self.sendTVRequest(self.makeTVRequest("opensubtitles", "GET"), std::nullopt, false);
    co_return decodeReply<OpenSubtitlesState>(body);
}

asio::awaitable<OpenSubtitlesReply> TVClient::saveOpenSubtitles(OpenSubtitlesRequest request) const {
    return saveOpenSubtitlesOf(*this, std::move(request));
}

asio::awaitable<OpenSubtitlesReply> TVClient::saveOpenSubtitlesOf(TVClient self, OpenSubtitlesRequest request) {
    // An API key counts as well as a password, so either one keeps the request off plain HTTP.
    const bool secrets = carriesSecrets(request);
    const nlohmann::json sent = request;
    const std::string body = co_await self.sendJSON("opensubtitles", "POST", sent, slowTVSession, secrets);
    co_return decodeReply<OpenSubtitlesReply>(body);
}

asio::awaitable<std::string> TVClient::sshKey() const { return sshKeyOf(*this); }

asio::awaitable<std::string> TVClient::sshKeyOf(TVClient self) {
    const std::string body = co_await self.sendTVRequest(self.makeTVRequest("ssh-key", "GET"), std::nullopt, false);
    // This answer is plain text, not JSON, so it is not passed to decodeReply. Bytes that are no
    // valid UTF-8 are repaired before the text is handed on.
    const std::string text = repairedUTF8(body);
    constexpr std::string_view space = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string::npos) co_return std::string();
    // Cuts the white space at both ends: for two spaces, "key" and a line break, first is 2 and
    // the last kept position is 4, giving a length of 3.
    co_return text.substr(first, text.find_last_not_of(space) - first + 1);
}

bool carriesSecrets(const ServerRequest& request) { return present(request.password); }

// A password can also sit inside the stream address, before the host: "user:pw@" there makes the
// request secret, while "user:@", with nothing after the colon, does not.
bool carriesSecrets(const StreamRequest& request) {
    if (present(request.password)) return true;
    const auto address = boost::urls::parse_uri_reference(request.address);
    return address && address->has_password() && !address->encoded_password().empty();
}

bool carriesSecrets(const OpenSubtitlesRequest& request) {
    return present(request.password) || present(request.apiKey);
}

// A store that cannot be read is treated like a missing PIN, so the client is still made and sends
// no X-PIN header. If the TV then answers 401, the user gets pinRequired.
std::optional<std::string> loadWebPIN(SecretStore& secrets, const AppleTV& tv) {
    try {
        const auto value = secrets.find(webPINService, tv.id());
        if (!value) return std::nullopt;
        return repairedUTF8(std::string_view(reinterpret_cast<const char*>(value->data()), value->size()));
    } catch (const std::exception& error) {
        logger.error("The web remote PIN of %{public}s can't be read: %{public}s", tv.id(), error.what());
        return std::nullopt;
    }
}

void saveWebPIN(SecretStore& secrets, const std::optional<std::string>& pin, const AppleTV& tv) {
    try {
        // The old entry goes first, so a TV has no more than one PIN; with no new PIN, or an empty
        // one, this removal is the whole job.
        secrets.removeAll(webPINService, tv.id());
        if (!pin || pin->empty()) return;
        // Stored under the id that loadWebPIN looks up. The TV's name is only part of the label,
        // so renaming does not by itself hide the PIN unless the id changes.
        secrets.add(webPINService, tv.id(), "Velmora web remote PIN (" + tv.name + ")",
                    std::vector<std::uint8_t>(pin->begin(), pin->end()));
    } catch (const std::exception& error) {
        logger.error("The web remote PIN of %{public}s can't be stored: %{public}s", tv.id(), error.what());
    }
}

}  // namespace velmora
