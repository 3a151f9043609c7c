/*
 * Checks how a TVClient turns calls into requests and answers into values or TVClientFailure.
 * Small tests first fix the rules for statuses, sentences, JSON, stored PINs and secrets. Then the
 * same client runs over its two routes: plain HTTP to a recording server when the TV offers no
 * link, and a link to a test peer when it does. FakeTVLinks picks the route, a background loop
 * runs the coroutines, and the tests wait on futures and then inspect what the server or peer
 * received.
 */
#include "tv/tv_client.h"

#include <gtest/gtest.h>

#include "base/json_fields.h"
#include "testing/fake_tv_links.h"
#include "testing/link_test_loop.h"
#include "testing/link_test_peer.h"
#include "testing/local_http_server.h"
#include "testing/recording_http_server.h"
#include "testing/scripted_link_peer.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Kind = TVClientFailure::Kind;
using test_support::FakeTVLinks;
using testhttp::RecordedReply;
using testhttp::RecordedRequest;
using testhttp::RecordingHttpServer;

// What a call ended with: "ok", the failure's case and sentence, or another error's text.
template <typename T>
std::string outcome(std::future<T>& pending) {
    try {
        pending.get();
        return "ok";
    } catch (const TVClientFailure& failure) {
        return std::string(tvFailureKindName(failure.kind())) + ": " + failure.sentence();
    } catch (const std::exception& error) {
        // Errors in reading an answer arrive here, since the client passes them on without turning
        // them into a TVClientFailure.
        return std::string("error: ") + error.what();
    }
}

TEST(TVReplyBody, StatusRules) {
    const std::string updateSentence =
        "This Apple TV's Velmora doesn't know that request. Update Velmora on the Apple TV.";
    // Statuses 200 to 299 return the body untouched. 401 and 404 have fixed sentences that win
    // over any error text in the body. For the rest an "error" string in a JSON object is used,
    // and anything else falls back to the number, so 500 with an error of 5 reads "HTTP 500".
    const struct {
        long status;
        std::string body;
        std::string expected;  // the body, or the failure as outcome() writes it
    } cases[] = {
        {200, "fine", "fine"},
        {299, "", ""},
        {300, "", "refused: The Apple TV answered HTTP 300."},
        {302, R"({"error": "Moved"})", "refused: Moved"},
        {401, R"({"error": "Wrong PIN"})", "pinRequired: This Apple TV asks for its web remote PIN."},
        {404, R"({"error": "No such thing"})", "refused: " + updateSentence},
        {500, R"({"error": "Disk full"})", "refused: Disk full"},
        {500, R"({"error": 5})", "refused: The Apple TV answered HTTP 500."},
        {500, R"(["error"])", "refused: The Apple TV answered HTTP 500."},
        {503, "not json", "refused: The Apple TV answered HTTP 503."},
        {0, "", "refused: The Apple TV answered HTTP 0."},
        {0, R"({"error": "Odd"})", "refused: Odd"},
        {199, "", "refused: The Apple TV answered HTTP 199."},
    };
    for (const auto& testCase : cases) {
        std::string got;
        // The returned body and the failure text land in one string, so a row that wrongly
        // succeeds shows up as a mismatch just as a wrong failure does.
        try {
            got = tvReplyBody(testCase.status, testCase.body);
        } catch (const TVClientFailure& failure) {
            got = std::string(tvFailureKindName(failure.kind())) + ": " + failure.sentence();
        }
        EXPECT_EQ(got, testCase.expected) << testCase.status << " " << testCase.body;
    }
}

TEST(TVClientFailure, Sentences) {
    const struct {
        TVClientFailure failure;
        const char* sentence;
    } cases[] = {
        {TVClientFailure::pairing({}), "This computer isn't paired with the Apple TV yet."},
        {TVClientFailure::unreachable("No route."), "Can't reach the Apple TV: No route."},
        {TVClientFailure::refused("Disk full"), "Disk full"},
        {TVClientFailure::pinRequired(), "This Apple TV asks for its web remote PIN."},
        {TVClientFailure::needsUpdate(),
         "Velmora on this Apple TV is too old to receive passwords safely. Update it, then try again."},
    };
    for (const auto& testCase : cases) EXPECT_EQ(testCase.failure.sentence(), std::string(testCase.sentence));
    // Equality looks past the kind at what the failure carries: the pairing need with its flag,
    // and the text of an unreachable failure. Tests further down rely on this when they compare
    // whole failures.
    EXPECT_EQ(TVClientFailure::pairing({TVPairingNeed::Reason::first, false}),
              TVClientFailure::pairing({TVPairingNeed::Reason::first, false}));
    EXPECT_NE(TVClientFailure::pairing({TVPairingNeed::Reason::first, false}),
              TVClientFailure::pairing({TVPairingNeed::Reason::first, true}));
    EXPECT_NE(TVClientFailure::unreachable("a"), TVClientFailure::unreachable("b"));
}

TEST(TVStatus, ReadsStrictlyAndWritesWithoutAbsentFields) {
    // The playing field is required and must be a boolean. The others may be missing or null, a
    // whole number such as 3 is read as 3.0, and unknown keys are ignored, but a value of the
    // wrong type fails the whole read.
    const struct {
        const char* json;
        std::optional<TVStatus> expected;
    } cases[] = {
        {R"({"playing": true})", TVStatus{true}},
        {R"({"playing": false, "title": "Film", "url": "http://a/b", "position": 3, "duration": 7.5, "extra": 1})",
         TVStatus{false, "Film", "http://a/b", 3.0, 7.5}},
        {R"({"playing": true, "title": null, "position": null})", TVStatus{true}},
        {R"({"title": "Film"})", std::nullopt},
        {R"({"playing": "yes"})", std::nullopt},
        {R"({"playing": true, "position": "3"})", std::nullopt},
        {R"([])", std::nullopt},
    };
    for (const auto& testCase : cases) {
        std::optional<TVStatus> read;
        try {
            // Filled separately and copied after the read, so a read that throws midway leaves the
            // result empty and not half filled.
            TVStatus status;
            json_fields::readValue(nlohmann::json::parse(testCase.json), status);
            read = status;
        } catch (const JSONReadError&) {}
        EXPECT_EQ(read, testCase.expected) << testCase.json;
    }
    // Absent fields are left out rather than written as null. The keys come out in alphabetical
    // order, as the JSON library sorts them.
    EXPECT_EQ(nlohmann::json(TVStatus{true, std::nullopt, "u"}).dump(), R"({"playing":true,"url":"u"})");
}

TEST(TVClient, ATVWithoutAValidAddressGivesNoClient) {
    MemorySecretStore secrets;
    HttpClient http{2};
    auto links = std::make_shared<FakeTVLinks>();
    // A slash can't be part of a host, and 70000 is above 65535, the highest port. Callers get an
    // empty result to test for, not an exception.
    EXPECT_FALSE(TVClient::make({"TV", "a/b", 80}, links, secrets, http));
    EXPECT_FALSE(TVClient::make({"TV", "10.0.0.2", 70000}, links, secrets, http));
    const auto client = TVClient::make({"TV", "10.0.0.2", 8080}, links, secrets, http);
    ASSERT_TRUE(client);
    // The path is given without its leading slash, which the client puts in after the port.
    EXPECT_EQ(client->makeTVRequest("ssh-key", "GET").url.buffer(), "http://10.0.0.2:8080/ssh-key");
}

TEST(WebPIN, SavedUnderTheTVsIdWithItsLabelAndRemovedWhenEmpty) {
    MemorySecretStore secrets;
    HttpClient http{2};
    const AppleTV tv{"Living Room", "10.0.0.2", 8080};
    EXPECT_EQ(loadWebPIN(secrets, tv), std::nullopt);
    saveWebPIN(secrets, "1234", tv);
    saveWebPIN(secrets, "5678", tv);
    EXPECT_EQ(loadWebPIN(secrets, tv), "5678");
    const auto item = secrets.item("eu.vexo.VelmoraCompanion.tv-pin", "10.0.0.2:8080");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->label, "Velmora web remote PIN (Living Room)");
    // The port is part of the id, so another port on the same host has no PIN. The TV's name goes
    // into the label alone.
    EXPECT_EQ(loadWebPIN(secrets, {"Other", "10.0.0.2", 8081}), std::nullopt);
    saveWebPIN(secrets, "", tv);
    EXPECT_EQ(loadWebPIN(secrets, tv), std::nullopt);
    // Stored once more so that the save with no value has something to remove. An empty string and
    // an absent value both delete the item.
    saveWebPIN(secrets, "1", tv);
    saveWebPIN(secrets, std::nullopt, tv);
    EXPECT_FALSE(secrets.item("eu.vexo.VelmoraCompanion.tv-pin", "10.0.0.2:8080"));
}

TEST(CarriesSecrets, PasswordsKeysAndPasswordsInAddresses) {
    // A password that is present but empty is no secret, so such a request may still go over plain
    // HTTP.
    EXPECT_FALSE(carriesSecrets(ServerRequest{.password = ""}));
    EXPECT_FALSE(carriesSecrets(ServerRequest{}));
    EXPECT_TRUE(carriesSecrets(ServerRequest{.password = "p"}));
    // A user name alone doesn't count, nor does a colon with nothing after it. The address must
    // hold a password that isn't empty, or the separate field must.
    EXPECT_FALSE(carriesSecrets(StreamRequest{.address = "http://user@host/list.m3u"}));
    EXPECT_FALSE(carriesSecrets(StreamRequest{.address = "http://user:@host/list.m3u"}));
    EXPECT_TRUE(carriesSecrets(StreamRequest{.address = "http://user:pw@host/list.m3u"}));
    EXPECT_TRUE(carriesSecrets(StreamRequest{.address = "host", .password = "pw"}));
    // The password and the key are each enough on their own, and the user name never is.
    EXPECT_FALSE(carriesSecrets(OpenSubtitlesRequest{"name", "", ""}));
    EXPECT_TRUE(carriesSecrets(OpenSubtitlesRequest{"name", "pw", std::nullopt}));
    EXPECT_TRUE(carriesSecrets(OpenSubtitlesRequest{"", std::nullopt, "key"}));
}

// A TV whose app offers no link: everything goes over plain HTTP to the recording server.
class PlainTVClient : public ::testing::Test {
protected:
    // Looked up by target when a request arrives, so a test changes an answer by assigning to its
    // entry before it starts the call.
    std::map<std::string, RecordedReply> replies{
        {"/status", {200, R"({"playing": true, "title": "Film", "position": 12.5})"}},
        {"/servers", {200, R"({"servers": []})"}},
        {"/streams", {200, R"({"streams": []})"}},
        {"/opensubtitles", {200, R"({"needsAPIKey": false, "asksForAPIKey": false})"}},
        {"/ssh-key", {200, "ssh-ed25519 AAAA tv\n"}},
        {"/moved", {302, ""}},
    };
    // Comes after replies, which its handler reads, and before tv, which takes its port. Members
    // are set up in this order, so moving one breaks the fixture.
    RecordingHttpServer server{[this](const RecordedRequest& request) {
        const auto found = replies.find(request.target);
        // The same target can serve both methods: GET /servers gives the listing above, while POST
        // /servers gets this status object. POST /play is let through and, having no entry, is
        // answered with an empty object.
        if (request.method == "POST" && request.target != "/play")
            return RecordedReply{200, R"({"status": "ok", "message": ""})"};
        return found == replies.end() ? RecordedReply{200, "{}"} : found->second;
    }};
    MemorySecretStore secrets;
    HttpClient http{2};
    std::shared_ptr<FakeTVLinks> links = std::make_shared<FakeTVLinks>();
    AppleTV tv{"Living Room", "127.0.0.1", server.port()};
    // Last member, so it is destroyed first, before the server, store and links that its running
    // calls use.
    test_support::BackgroundLoop loop;

    // This failure, unlike other link failures, lets the client go on over plain HTTP as long as
    // the TV isn't paired.
    PlainTVClient() { links->linkFailure = TVLinkFailure::noLink(); }

    // Builds a new client from tv as it is now, so a test can change the port first. The address
    // must be valid, because the result is dereferenced unchecked.
    TVClient client() { return *TVClient::make(tv, links, secrets, http); }
};

TEST_F(PlainTVClient, EveryCallCarriesTheContentTypeAndThePINOnlyWhenStored) {
    // Sent before a PIN is stored, which makes request 0 the one that must lack the header.
    EXPECT_EQ(loop.start(client().status()).get(), (TVStatus{true, "Film", std::nullopt, 12.5}));
    saveWebPIN(secrets, "4321", tv);
    const TVClient withPIN = client();
    // The space in the address has to arrive unchanged, since it travels inside the JSON body and
    // not in the request line.
    loop.start(withPIN.play("http://127.0.0.1:9/a b.mp4")).get();
    loop.start(withPIN.seek(42.5)).get();
    loop.start(withPIN.pause()).get();
    loop.start(withPIN.resume()).get();
    loop.start(withPIN.stop()).get();
    EXPECT_EQ(loop.start(withPIN.servers()).get(), ServerListing{});
    EXPECT_EQ(loop.start(withPIN.streams()).get(), StreamListing{});
    EXPECT_EQ(loop.start(withPIN.openSubtitles()).get(), OpenSubtitlesState{});
    // The server's answer ends in a newline, which the client strips.
    EXPECT_EQ(loop.start(withPIN.sshKey()).get(), "ssh-ed25519 AAAA tv");
    // The empty password is no secret, so the request goes out, and the field is still written as
    // an empty string.
    loop.start(withPIN.addServer({.kind = "smb", .address = "nas", .password = ""})).get();

    // In the order of the calls above. Each call is waited for before the next starts, so the
    // recorded order is fixed.
    const struct {
        const char* method;
        const char* target;
        const char* body;
    } expected[] = {
        {"GET", "/status", ""},
        {"POST", "/play", R"({"url":"http://127.0.0.1:9/a b.mp4"})"},
        {"POST", "/seek", R"({"seconds":42.5})"},
        {"POST", "/pause", "{}"},
        {"POST", "/resume", "{}"},
        {"POST", "/stop", "{}"},
        {"GET", "/servers", ""},
        {"GET", "/streams", ""},
        {"GET", "/opensubtitles", ""},
        {"GET", "/ssh-key", ""},
        {"POST", "/servers", R"({"address":"nas","kind":"smb","password":""})"},
    };
    const auto requests = server.requests();
    // Stops the test on a different count, because the loop below uses one index for both lists.
    ASSERT_EQ(requests.size(), std::size(expected));
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, expected[i].method) << i;
        EXPECT_EQ(requests[i].target, expected[i].target) << i;
        EXPECT_EQ(requests[i].body, expected[i].body) << i;
        EXPECT_EQ(requests[i].header("content-type"), "application/json") << i;
        // Index 0 is the status call made before the PIN was saved, and the ten after it must
        // carry the PIN.
        EXPECT_EQ(requests[i].header("x-pin"), i == 0 ? std::nullopt : std::optional<std::string>("4321")) << i;
    }
}

TEST_F(PlainTVClient, RequestsWithSecretsFailWithNeedsUpdateAndSendNothing) {
    const TVClient tvClient = client();
    std::vector<std::future<void>> calls;
    // The calls return different types, and this wrapper drops the result so that their futures
    // fit in one vector. It takes the call by value, which keeps it alive in the coroutine's frame
    // until it is awaited.
    auto ignore = [](auto call) -> asio::awaitable<void> { co_await std::move(call); };
    // The four requests hide their secret in different places: the password field, the address,
    // the password of a stream and the key for subtitles.
    calls.push_back(loop.start(ignore(tvClient.addServer({.kind = "smb", .address = "nas", .password = "pw"}))));
    calls.push_back(loop.start(ignore(tvClient.addStream({.address = "http://u:pw@host/list.m3u"}, "streams"))));
    calls.push_back(loop.start(ignore(tvClient.addStream({.address = "host", .password = "pw"}, "tvheadend"))));
    calls.push_back(loop.start(ignore(tvClient.saveOpenSubtitles({"", std::nullopt, "key"}))));
    for (auto& call : calls) {
        EXPECT_EQ(outcome(call),
                  "needsUpdate: Velmora on this Apple TV is too old to receive passwords safely. Update it, then "
                  "try again.");
    }
    // The refusal has to come before any connection, as a secret once sent in the clear can't be
    // taken back.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PlainTVClient, APairedTVWhoseLinkPortRefusesIsNotSpokenToInTheClear) {
    // The same link failure as in the other tests of this fixture, but for a paired TV it becomes
    // an error instead of a fallback to plain HTTP.
    links->paired = true;
    auto call = loop.start(client().status());
    EXPECT_EQ(outcome(call), "unreachable: Can't reach the Apple TV: The Apple TV refused the link connection.");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PlainTVClient, RedirectsOversizedAndUnreadableAnswersFail) {
    replies["/status"] = {302, "", {{"Location", "http://127.0.0.1:9/status"}}};
    auto moved = loop.start(client().status());
    // The sentence names status 302, so the client took the redirect as the answer. Had it
    // followed the location, the outcome would have come from that other address.
    EXPECT_EQ(outcome(moved), "refused: The Apple TV answered HTTP 302.");
    EXPECT_EQ(server.requests().size(), 1u);

    // One byte over the limit fails, and the key below with exactly the limit passes. That key is
    // made of letters so that stripping whitespace can't shorten it.
    replies["/status"] = {200, std::string(maxTVAnswerBytes + 1, ' ')};
    auto large = loop.start(client().status());
    EXPECT_EQ(outcome(large), "unreachable: Can't reach the Apple TV: The Apple TV's answer was too large.");
    replies["/ssh-key"] = {200, std::string(maxTVAnswerBytes, 'k')};
    EXPECT_EQ(loop.start(client().sshKey()).get().size(), maxTVAnswerBytes);

    // Stored here to show at the end that an unreadable answer doesn't cost the user the saved
    // PIN.
    saveWebPIN(secrets, "4321", tv);
    // The first body is valid JSON without a required field, the second isn't JSON at all, and
    // each has its own message.
    const struct {
        const char* body;
        const char* error;
    } unreadable[] = {
        {R"({"title": "Film"})", "error: missing key \"playing\""},
        {"playing", "error: The Apple TV's answer isn't JSON."},
    };
    for (const auto& testCase : unreadable) {
        replies["/status"] = {200, testCase.body};
        auto call = loop.start(client().status());
        EXPECT_EQ(outcome(call), testCase.error);
    }
    EXPECT_EQ(loadWebPIN(secrets, tv), "4321");
}

TEST_F(PlainTVClient, ATransportErrorIsUnreachable) {
    tv.port = testhttp::closedPort();
    auto call = loop.start(client().status());
    // The rest of the sentence comes from the transport and may differ between systems, so the
    // check covers the beginning alone.
    EXPECT_TRUE(outcome(call).starts_with("unreachable: Can't reach the Apple TV: ")) << outcome(call);
}

TEST(LinkTVClient, LinkFailuresAndNeedsBecomeTheClientsFailuresWithNothingSent) {
    MemorySecretStore secrets;
    HttpClient http{2};
    test_support::BackgroundLoop loop;
    test_support::LinkTestPeer peer;
    auto links = std::make_shared<FakeTVLinks>();
    // Leads the client's link to this peer, while port 8080 in the TV stays its web address.
    links->peerLinkPort = peer.port();
    const AppleTV tv{"TV", "127.0.0.1", 8080};
    const TVClient client = *TVClient::make(tv, links, secrets, http);

    // A link failure other than noLink ends the call, and its reason is carried into the sentence
    // word for word.
    links->linkFailure = TVLinkFailure::unreachable("The Apple TV didn't show a key.");
    auto unreachable = loop.start(client.status());
    EXPECT_EQ(outcome(unreachable), "unreachable: Can't reach the Apple TV: The Apple TV didn't show a key.");

    // The failure must be cleared first, so that the second call gets as far as the peer and ends
    // on the pairing need.
    links->linkFailure.reset();
    links->need = TVPairingNeed{TVPairingNeed::Reason::newIdentity, false};
    auto pairing = loop.start(client.status());
    // Caught by hand because the sentence is the same for all pairing needs, and the reason and
    // flag have to be compared as well.
    try {
        pairing.get();
        ADD_FAILURE() << "went through";
    } catch (const TVClientFailure& failure) {
        EXPECT_EQ(failure, TVClientFailure::pairing({TVPairingNeed::Reason::newIdentity, false}));
        EXPECT_EQ(std::string(failure.sentence()), "This computer isn't paired with the Apple TV yet.");
    }
    // Without this wait the list of headers could still be empty, and the loop below would pass
    // without checking anything.
    ASSERT_TRUE(peer.waitForFrames(1));
    for (const auto& header : peer.headers()) EXPECT_EQ(header["kind"], "hello");
}

TEST(LinkTVClient, TheLinkCarriesMethodPathAndBodyButNoHeaders) {
    MemorySecretStore secrets;
    HttpClient http{2};
    test_support::BackgroundLoop loop;
    test_support::LinkTestPeer peer;
    auto links = std::make_shared<FakeTVLinks>();
    links->peerLinkPort = peer.port();
    const AppleTV tv{"TV", "127.0.0.1", 8080};
    // A PIN is stored so that its absence from the link's headers below proves something.
    saveWebPIN(secrets, "4321", tv);
    const TVClient client = *TVClient::make(tv, links, secrets, http);

    // This peer echoes the body without a status: the app refused the request.
    auto played = loop.start(client.play("http://127.0.0.1:9/film.mp4"));
    EXPECT_EQ(outcome(played), "unreachable: Can't reach the Apple TV: The Apple TV refused the request.");
    // Over plain HTTP this password would have ended in needsUpdate. On the link the request is
    // sent, and the failure comes from the peer's answer.
    auto added = loop.start(client.addServer({.kind = "smb", .address = "nas", .password = "pw"}));
    EXPECT_EQ(outcome(added), "unreachable: Can't reach the Apple TV: The Apple TV refused the request.");
    const auto headers = peer.headers();
    // One hello and two requests, so the second call used the link that the first had opened.
    ASSERT_EQ(headers.size(), 3u);
    // The whole header is compared, so an added PIN or content type would fail here. The requests
    // carry the ids 2 and 3.
    EXPECT_EQ(headers[1], (nlohmann::json{{"id", 2}, {"kind", "http"}, {"method", "POST"}, {"path", "/play"}}));
    EXPECT_EQ(headers[2], (nlohmann::json{{"id", 3}, {"kind", "http"}, {"method", "POST"}, {"path", "/servers"}}));
    // The client asks for the link once per request, although both requests travel on the same
    // one.
    EXPECT_EQ(links->linkAsks, 2);
}

TEST(LinkTVClient, StatusRulesHoldOnTheLinkAndNotPairedForgetsThePairing) {
    MemorySecretStore secrets;
    HttpClient http{2};
    test_support::BackgroundLoop loop;
    LinkHeader hello;
    hello.paired = true;
    hello.pinRequired = false;
    // Answers by path, so each client call stands for one kind of reply: success, an error status
    // with or without text, a refusal with or without a reason, and a status together with a
    // refusal.
    test_support::ScriptedLinkPeer peer(hello, [](const LinkFrame& request) {
        if (request.header.path == "/status") return test_support::linkReply(200, R"({"playing": true})");
        if (request.header.path == "/seek") return test_support::linkReply(500, R"({"error": "Nothing plays."})");
        if (request.header.path == "/ssh-key") return test_support::linkReply(404, "");
        LinkFrame refusal;  // "/stop": no status at all
        if (request.header.path == "/pause") refusal.header.error = LinkRefusal::notPaired;
        if (request.header.path == "/resume") refusal = test_support::linkReply(204, "");
        if (request.header.path == "/resume") refusal.header.error = LinkRefusal::badRequest;
        return refusal;
    });
    auto links = std::make_shared<FakeTVLinks>();
    // The scripted peer's link is reached on the port after its web port.
    links->peerLinkPort = peer.webPort() + 1;
    const AppleTV tv{"TV", "127.0.0.1", peer.webPort()};
    saveWebPIN(secrets, "4321", tv);
    const TVClient client = *TVClient::make(tv, links, secrets, http);

    EXPECT_EQ(loop.start(client.status()).get(), TVStatus{true});
    auto seek = loop.start(client.seek(1));
    EXPECT_EQ(outcome(seek), "refused: Nothing plays.");
    auto key = loop.start(client.sshKey());
    EXPECT_EQ(outcome(key),
              "refused: This Apple TV's Velmora doesn't know that request. Update Velmora on the Apple TV.");
    auto stop = loop.start(client.stop());
    // Neither a status nor a reason came back, which counts as a refused request and not as an
    // HTTP status of 0.
    EXPECT_EQ(outcome(stop), "unreachable: Can't reach the Apple TV: The Apple TV refused the request.");
    auto resume = loop.start(client.resume());
    EXPECT_EQ(outcome(resume), "ok");  // badRequest with a status: the status decides
    auto pause = loop.start(client.pause());
    try {
        pause.get();
        ADD_FAILURE() << "went through";
    } catch (const TVClientFailure& failure) {
        // A notPaired refusal becomes a pairing need with the reason forgotten, so the caller can
        // tell it from a first pairing.
        EXPECT_EQ(failure, TVClientFailure::pairing({TVPairingNeed::Reason::forgotten, false}));
    }
    ASSERT_TRUE(links->connection);
    // The refusal also corrects what the kept connection remembers from its hello, which said
    // paired. The PIN setting beside it is left alone.
    EXPECT_EQ(links->connection->hello().paired, false);
    EXPECT_EQ(links->connection->hello().pinRequired, false);
    // The hello is skipped. The requests must carry no PIN although one is stored, and no status,
    // which belongs to replies.
    for (const auto& header : peer.received()) {
        if (header.kind != LinkHeader::Kind::http) continue;
        EXPECT_FALSE(header.pin) << *header.path;
        EXPECT_FALSE(header.status) << *header.path;
    }
    // Six calls and the hello make seven frames, so no error status or refusal among them led to a
    // new connection.
    EXPECT_EQ(peer.received().size(), 7u);  // one hello: the link was kept
}

}  // namespace
}  // namespace velmora
