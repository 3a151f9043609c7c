// The fake Velmora app's plain-HTTP side as a real client sees it: the remote API
// client's tests rely on its script and its record of requests.
#include "testing/fake_velmora_app.h"

#include <gtest/gtest.h>

#include "base/process_runner.h"
#include "base/secret_store.h"
#include "testing/link_test_loop.h"
#include "testing/run_awaitable.h"
#include "tv/link_connection.h"
#include "tv/link_opening.h"

namespace velmora {
namespace {

using test_support::FakeVelmoraApp;

// curl's status line and body for one request.
std::string curlAnswer(const FakeVelmoraApp& app, std::vector<std::string> arguments) {
    // The -w format makes curl print a space and the status code after the body, so an answer
    // reads "body 200", and an empty body leaves just " 404".
    arguments.insert(arguments.begin(), {"-s", "-w", " %{http_code}"});
    // The last argument must be the path, since it is replaced here by the full URL. Options go
    // before it, and the list can't be empty.
    arguments.back() = "http://127.0.0.1:" + std::to_string(app.port()) + arguments.back();
    return test_support::runAwaitable(ProcessRunner::runTool("/usr/bin/curl", arguments)).stdoutBytes;
}

TEST(FakeVelmoraAppHTTP, AnswersFromItsScriptAndRecordsEveryRequest) {
    FakeVelmoraApp app;
    app.script("GET", "/status", 200, R"({"playing":true})");
    app.script("POST", "/play", 500, R"({"error":"No such file"})");
    // The script entry for /status also answers when a query follows, while the recorded target
    // keeps the query.
    EXPECT_EQ(curlAnswer(app, {"/status?x=1"}), R"({"playing":true} 200)");
    EXPECT_EQ(curlAnswer(app, {"-X", "POST", "-H", "Content-Type: application/json", "-d", R"({"url":"u"})", "/play"}),
              R"({"error":"No such file"} 500)");
    EXPECT_EQ(curlAnswer(app, {"/unknown"}), " 404");

    app.setWebPIN("4321");
    // With a PIN set, the scripted answer is withheld until the X-PIN header matches. The refused
    // request is recorded all the same, which is why five are expected below.
    EXPECT_EQ(curlAnswer(app, {"/status"}), R"({"error":"Wrong PIN"} 401)");
    EXPECT_EQ(curlAnswer(app, {"-H", "X-PIN: 4321", "/status"}), R"({"playing":true} 200)");

    const auto requests = app.httpRequests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].target, "/status?x=1");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, R"({"url":"u"})");
    // Header names are looked up without regard to case: curl sent Content-Type, and X-PIN is
    // found as x-pin.
    EXPECT_EQ(requests[1].header("content-type"), "application/json");
    EXPECT_EQ(requests[3].header("X-PIN"), std::nullopt);
    EXPECT_EQ(requests[4].header("x-pin"), "4321");
    EXPECT_TRUE(app.linkFrames().empty());
}

TEST(FakeVelmoraAppLink, AnswersHttpOnlyForAPairedComputer) {
    FakeVelmoraApp app;
    app.script("GET", "/status", 200, R"({"playing":false})");
    // This entry answers with a link error and no status, so the frame's status is absent rather
    // than 0.
    app.script("GET", "/servers", {.status = 0, .body = "", .linkError = "badRequest", .linkStatus = false});
    MemorySecretStore store;
    const LinkIdentity identity = loadLinkIdentity(store, linkIdentityService, linkCommonName);
    test_support::BackgroundLoop loop;
    auto link = loop.start(openLink(loop.executor(), "127.0.0.1", app.port(), identity)).get();
    auto ask = [&](std::string path) {
        LinkHeader header;
        header.kind = LinkHeader::Kind::http;
        header.method = "GET";
        header.path = std::move(path);
        return loop.start(link->request(header, {}, std::chrono::seconds(10))).get();
    };
    // The path is scripted, but an unpaired computer is refused before the script counts.
    EXPECT_EQ(ask("/status").header.error, LinkRefusal::notPaired);

    EXPECT_EQ(link->hello().paired, false);
    // The fingerprint comes from the first frame the app recorded on this link. Pairing takes
    // effect on the open link, with no need to reconnect.
    app.markPaired(app.linkFrames().at(0).clientFingerprint);
    const LinkFrame status = ask("/status");
    EXPECT_EQ(status.header.status, 200);
    EXPECT_EQ(std::string(status.body.begin(), status.body.end()), R"({"playing":false})");
    const LinkFrame refused = ask("/servers");
    EXPECT_EQ(refused.header.status, std::nullopt);
    EXPECT_EQ(refused.header.error, LinkRefusal::badRequest);
    EXPECT_EQ(ask("/nothing").header.status, 404);

    app.forgetPairedComputers();
    EXPECT_EQ(ask("/status").header.error, LinkRefusal::notPaired);
    EXPECT_TRUE(app.httpRequests().empty());
    // The five are the two refusals for lack of pairing and the three requests in between. None of
    // them appears among the plain HTTP requests.
    EXPECT_EQ(app.linkFrames("http").size(), 5u);
}

}  // namespace
}  // namespace velmora
