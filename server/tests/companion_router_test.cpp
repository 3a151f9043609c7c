/*
 * Sends HTTP requests over loopback to the router behind a running server and compares status,
 * headers and body with fixed expectations. The RouterTest cases use the fixture's server: a
 * request goes out through `fetch` or a `TestClient`, and once the answer is in, what the request
 * left behind is read from `clients` through `threads.await`. The case about log lines instead
 * builds its own router around a clock it can move and calls it without a socket. Two further
 * cases call plain functions, one giving the text of /api/info and one turning a peer's address
 * into text.
 */
#include "server/companion_router.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include "base/host_names.h"
#include "base/log.h"
#include "base/reference_date.h"
#include "server/tests/server_fixture.h"

namespace velmora::servertest {
namespace {

constexpr auto plainText = "text/plain; charset=utf-8";

class RouterTest : public ServerFixture {};

struct GateCase {
    std::string method;
    std::string target;
    unsigned status;
    std::string body;
};

TEST_F(RouterTest, GateAndDispatchAnswerEachPathAsTheTableSays) {
    // The order of the checks shows in the rows: OPTIONS on /a/../b gives 405, not 400, so the
    // method is judged before the path. The 400 rows cover a parent step, plain or escaped, an
    // escaped slash, an escape that is not hexadecimal, a zero byte, and %ff, which is not valid
    // UTF-8. /favicon.ico answers 204 even with more path after it, and an unknown id under /s,
    // /hls or /dash gets a message of its own route.
    const std::vector<GateCase> cases = {
        {"OPTIONS", "/", 405, "Only GET and HEAD."},
        {"DELETE", "/api/info", 405, "Only GET and HEAD."},
        {"OPTIONS", "/a/../b", 405, "Only GET and HEAD."},
        {"GET", "/a/../b", 400, "Bad path."},
        {"GET", "/a%2Fb", 400, "Bad path."},
        {"GET", "/%2e%2e/x", 400, "Bad path."},
        {"GET", "/a%zz", 400, "Bad path."},
        {"GET", "/a%00b", 400, "Bad path."},
        {"GET", "/a%ff", 400, "Bad path."},
        {"GET", "/favicon.ico", 204, ""},
        {"GET", "/favicon.ico/x", 204, ""},
        {"GET", "/s/unknown/movie.mkv", 404, "This video is no longer available."},
        {"GET", "/s/unknown/a/b", 404, "This video is no longer available."},
        {"GET", "/hls/unknown/v.m3u8", 404, "This transcode is gone (the file changed or was removed)."},
        {"GET", "/dash/unknown/src.m3u8", 404, "This stream is gone."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.method + " " + test.target);
        auto response = fetch(port, test.method, test.target);
        EXPECT_EQ(response.status, test.status);
        EXPECT_EQ(response.body, test.body);
        if (!test.body.empty()) {
            EXPECT_EQ(response.header("Content-Type"), plainText);
        }
        // A 204 answer has no body, so it must not name a type for one either.
        if (test.status == 204) {
            EXPECT_FALSE(response.header("Content-Type"));
        }
    }
}

TEST_F(RouterTest, InfoIsReachedByEveryFormOfItsPath) {
    // A query, a trailing slash, doubled slashes and a full URL as the target must all lead to the
    // same route. The URL names port 1, which shows that the port in the target is not compared
    // with the one listened on.
    for (std::string target :
         {"/api/info", "/api/info?x=1", "/api/info/", "//api//info", "http://localhost:1/api/info"}) {
        SCOPED_TRACE(target);
        auto response = fetch(port, "GET", target);
        // Ends the test here on another status, because `parse` below would throw on an error text
        // that is not JSON.
        ASSERT_EQ(response.status, 200u);
        EXPECT_EQ(response.header("Content-Type"), "application/json");
        EXPECT_EQ(response.header("Cache-Control"), "no-cache");
        auto info = nlohmann::json::parse(response.body);
        EXPECT_EQ(info, (nlohmann::json{{"app", "Velmora Companion"},
                                        {"id", "companion-id"},
                                        {"name", "Test Machine"},
                                        {"version", "1.0"},
                                        {"sharing", true}}));
    }
    // HTTP methods are case-sensitive by the standard, but this server takes "get" as GET.
    auto lowerCase = fetch(port, "get", "/api/info");
    EXPECT_EQ(lowerCase.status, 200u);
}

TEST_F(RouterTest, PathsThatOnlyLookLikeRoutesGoToTheShares) {
    // The number of path parts decides: /s/abc has one part after /s, while /s/unknown/movie.mkv
    // in the table above has two and reaches the route. The checks say which answers must not
    // come, so they do not depend on what the shares reply.
    for (std::string target : {"/s/abc", "/hls/x", "/dash/x/y/z", "/api", "/api/info/x"}) {
        SCOPED_TRACE(target);
        auto response = fetch(port, "GET", target);
        EXPECT_NE(response.body, "This video is no longer available.");
        EXPECT_NE(response.body, "This transcode is gone (the file changed or was removed).");
        EXPECT_NE(response.header("Content-Type"), "application/json");
    }
}

TEST_F(RouterTest, SharingSwitchedOffAndOnShowsInInfo) {
    for (const bool sharing : {true, false, true}) {
        // Waits for the update to finish before the request goes out, so the answer cannot still
        // show the earlier state.
        threads.await(shares.update({}, sharing));
        auto info = nlohmann::json::parse(fetch(port, "GET", "/api/info").body);
        EXPECT_EQ(info["sharing"], sharing);
        EXPECT_EQ(info["name"], "Test Machine");
    }
}

// The text is kept between requests: each change of what it says must show,
// in any order, and a name that is not UTF-8 must still read as JSON.
TEST(CompanionInfoText, EachChangeShowsAndStrayBytesAreReplaced) {
    struct Case {
        std::string id, name, version;
        bool sharing;
    };
    // The second row repeats the first, so an unchanged text is asked for twice. The next five
    // rows change one field each: sharing, name, id, version, name. The last row goes back to the
    // first values, which fails if an older text is wrongly taken as current.
    const std::vector<Case> cases = {
        {"a", "Studio", "1.0", true},     {"a", "Studio", "1.0", true},  {"a", "Studio", "1.0", false},
        {"a", "Office", "1.0", false},    {"b", "Office", "1.0", false}, {"b", "Office", "1.1", false},
        {"b", "Offic\xff", "1.1", false}, {"a", "Studio", "1.0", true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.id + " " + test.name + " " + test.version);
        // `parse` throws on strings that are not valid UTF-8, so the row with the stray byte
        // already fails here if that byte gets through.
        const auto info = nlohmann::json::parse(companionInfoText(test.id, test.name, test.version, test.sharing));
        EXPECT_EQ(info["app"], "Velmora Companion");
        EXPECT_EQ(info["id"], test.id);
        EXPECT_EQ(info["version"], test.version);
        EXPECT_EQ(info["sharing"], test.sharing);
        // The byte ff cannot occur in UTF-8 and comes back as the replacement character U+FFFD,
        // which is ef bf bd in UTF-8.
        EXPECT_EQ(info["name"], test.name == "Offic\xff" ? "Offic\xef\xbf\xbd" : test.name);
    }
}

TEST_F(RouterTest, CheckInHeadersAreRecordedAndStored) {
    auto before = Clock::now();
    // An empty share header still counts as a check-in that keeps the share. The name arrives
    // percent-encoded and is the key of the map after decoding.
    fetch(port, "GET", "/api/info", {{"X-Velmora-Share", ""}, {"X-Velmora-TV", "Living%20Room"}});
    auto checkIns = threads.await(clients.checkIns());
    ASSERT_EQ(checkIns.size(), 1u);
    // Refers into the local map fetched above, so the later requests in this test do not change
    // it.
    auto& living = checkIns.at("Living Room");
    EXPECT_EQ(living.address, "127.0.0.1");
    EXPECT_TRUE(living.keeps);

    // The file is read only after the save has been awaited, otherwise it could be missing or hold
    // less.
    threads.await(clients.saveCheckIns());
    auto stored = nlohmann::json::parse(std::ifstream(folder.path() / "apple-tvs.json"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["name"], "Living Room");
    EXPECT_EQ(stored[0]["address"], "127.0.0.1");
    EXPECT_EQ(stored[0]["keeps"], true);
    // The stored time is a number of seconds since the reference date, not since 1970. The 60
    // seconds are leeway for a slow machine.
    EXPECT_NEAR(stored[0]["lastSeen"].get<double>(), secondsSinceReferenceDate(before), 60);

    // Header names match in any case, but the value does not: "removed" clears `keeps`, while
    // "Removed" two lines below is a value like others and sets it again.
    fetch(port, "GET", "/api/info", {{"x-velmora-share", "removed"}, {"X-Velmora-TV", "Living%20Room"}});
    EXPECT_FALSE(threads.await(clients.checkIns()).at("Living Room").keeps);
    fetch(port, "GET", "/api/info", {{"X-Velmora-Share", "Removed"}, {"X-Velmora-TV", "Living%20Room"}});
    EXPECT_TRUE(threads.await(clients.checkIns()).at("Living Room").keeps);
}

TEST_F(RouterTest, CheckInNeedsTheShareHeaderAndAUsableName) {
    // A name alone is no check-in; the share header is what makes it one.
    fetch(port, "GET", "/api/info", {{"X-Velmora-TV", "Bedroom"}});
    EXPECT_TRUE(threads.await(clients.checkIns()).empty());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "apple-tvs.json"));

    // The name cannot be decoded, but the check-in still counts: it is kept without a name, under
    // the peer's address as its key.
    fetch(port, "GET", "/api/info", {{"X-Velmora-Share", "yes"}, {"X-Velmora-TV", "%zz"}});
    auto checkIns = threads.await(clients.checkIns());
    ASSERT_EQ(checkIns.size(), 1u);
    EXPECT_FALSE(checkIns.begin()->second.name);
    EXPECT_EQ(checkIns.begin()->first, "127.0.0.1");
}

TEST_F(RouterTest, AcceptedRequestsAreNotedWithTheirPath) {
    fetch(port, "GET", "/api/info", {{"User-Agent", "AppleTV11,1"}});
    // A request for /api/info notes the client but does not count as something served, so
    // `lastServed` stays empty until the next request.
    EXPECT_FALSE(threads.await(clients.lastServed()));
    auto noted = threads.await(clients.clients()).at("127.0.0.1");
    EXPECT_EQ(noted.userAgent, "AppleTV11,1");
    EXPECT_EQ(noted.lastPath, "/api/info");

    // The path is noted as the router understands it: doubled slashes become one, %41 becomes A
    // and the query is dropped. This request sends no User-Agent, and the empty value replaces the
    // earlier one.
    fetch(port, "GET", "//favicon.ico/%41?q=1");
    EXPECT_TRUE(threads.await(clients.lastServed()));
    noted = threads.await(clients.clients()).at("127.0.0.1");
    EXPECT_EQ(noted.userAgent, "");
    EXPECT_EQ(noted.lastPath, "/favicon.ico/A");

    // A request refused for its method leaves the note of the last accepted one as it was.
    fetch(port, "OPTIONS", "/elsewhere");
    EXPECT_EQ(threads.await(clients.clients()).at("127.0.0.1").lastPath, "/favicon.ico/A");
}

TEST_F(RouterTest, HeadAnswersHaveTheLengthOfTheGetBodyAndKeepTheConnectionUsable) {
    // One connection carries the whole test, so an answer with wrong framing would spoil the ones
    // after it.
    TestClient client("127.0.0.1", port);
    auto head = client.request("HEAD", "/api/info");
    auto get = client.request("GET", "/api/info");
    EXPECT_EQ(head.status, 200u);
    EXPECT_TRUE(head.body.empty());
    EXPECT_EQ(head.header("Content-Length"), std::to_string(get.body.size()));
    EXPECT_EQ(head.header("Content-Type"), "application/json");

    auto missingHead = client.request("HEAD", "/s/none/x.mkv");
    EXPECT_EQ(missingHead.status, 404u);
    EXPECT_EQ(missingHead.header("Content-Length"),
              std::to_string(std::string("This video is no longer available.").size()));
    auto missing = client.request("GET", "/s/none/x.mkv");
    EXPECT_EQ(missing.body, "This video is no longer available.");

    // Raw bytes: after a HEAD answer the next answer must start right away.
    client.sendRaw(
        "HEAD /favicon.ico HTTP/1.1\r\nHost: localhost\r\n\r\nGET /api/info HTTP/1.1\r\nHost: localhost\r\n\r\n");
    // Both requests left in one write, so the server must also hold on to the second while it
    // answers the first.
    EXPECT_EQ(client.read(true).status, 204u);
    EXPECT_EQ(client.read().status, 200u);
}

TEST_F(RouterTest, RequestWithABodyStillGetsItsRefusal) {
    TestClient client("127.0.0.1", port);
    // Large enough that much of it can still be under way when the refusal is written. Closing a
    // TCP socket with unread input can reset the connection and cost the client the answer, so the
    // test insists on reading the 405 first and seeing the close afterwards.
    std::string body(200000, 'b');
    client.sendRaw("POST /upload HTTP/1.1\r\nHost: localhost\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\n\r\n" + body);
    auto response = client.read();
    EXPECT_EQ(response.status, 405u);
    EXPECT_EQ(response.body, "Only GET and HEAD.");
    // A body the server does not take would otherwise be read as the start of the next request, so
    // the connection cannot be reused.
    EXPECT_FALSE(response.keepAlive);
    EXPECT_TRUE(client.closedByServer());
}

TEST_F(RouterTest, MalformedRequestLineEndsTheConnection) {
    TestClient client("127.0.0.1", port);
    client.sendRaw("GARBAGE\r\n\r\n");
    EXPECT_TRUE(client.closedByServer());
    // One broken connection must not affect the listener.
    EXPECT_EQ(fetch(port, "GET", "/api/info").status, 200u);
}

TEST_F(RouterTest, OnlyThisComputersAddressesAndNamesAreServed) {
    const auto names = thisComputerHostNames();
    // `front()` on an empty vector is undefined, so the test stops here if the machine has no
    // name.
    ASSERT_FALSE(names.empty());
    const std::string hostName = names.front();
    const std::string refused = "This server answers only by address or by this computer's name.";
    struct HostCase {
        std::string request;
        unsigned status;
    };
    // Requests are written as raw text because the rows vary the Host line itself, even leaving it
    // out for HTTP/1.0. Address literals pass whether or not they belong to this machine, and the
    // port is not compared. Names match in any case, with a final dot or with ".local" added, but
    // only as a whole: the host name followed by another domain is refused. A host in the target
    // outweighs the Host line in both directions, as the two rows with a full URL show.
    const std::vector<HostCase> cases = {
        {"GET /api/info HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n", 200},
        {"GET /api/info HTTP/1.1\r\nHost: 192.168.1.10\r\n", 200},
        {"GET /api/info HTTP/1.1\r\nHost: [::1]:8790\r\n", 200},
        {"GET /api/info HTTP/1.1\r\nHost: localhost\r\n", 200},
        {"GET /api/info HTTP/1.1\r\nHost: LocalHost.:8790\r\n", 200},
        {"GET /api/info HTTP/1.1\r\nHost: " + hostName + "\r\n", 200},
        {"GET /api/info HTTP/1.1\r\nHost: " + hostName + ".local:8790\r\n", 200},
        {"GET /api/info HTTP/1.0\r\n", 200},
        {"GET http://localhost/api/info HTTP/1.1\r\nHost: evil.example\r\n", 200},
        {"GET /api/info HTTP/1.1\r\nHost: evil.example\r\n", 403},
        {"GET /Movies/ HTTP/1.1\r\nHost: evil.example:8790\r\n", 403},
        {"GET /api/info HTTP/1.1\r\nHost: " + hostName + ".evil.example\r\n", 403},
        {"GET /api/info HTTP/1.1\r\nHost: user@localhost\r\n", 403},
        {"GET /api/info HTTP/1.1\r\nHost: \r\n", 403},
        {"GET http://evil.example/api/info HTTP/1.1\r\nHost: localhost\r\n", 403},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.request);
        TestClient client("127.0.0.1", port);
        // Each row ends after its last header line; this adds the empty line that ends the header.
        client.sendRaw(test.request + "\r\n");
        const auto response = client.read();
        EXPECT_EQ(response.status, test.status);
        if (test.status == 403) {
            EXPECT_EQ(response.body, refused);
        }
    }
}

// A public address opening a thousand connections writes two lines a minute apart, not a thousand.
TEST_F(RouterTest, RefusalsAreLoggedOncePerPeerPerMinuteWithTheCountLeftOut) {
    // The router reads this variable as its clock, so a minute passes by an addition and the test
    // does not sleep.
    auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    const CompanionRouter router(CompanionRouter::Services{shares,
                                                           probes,
                                                           transcoder,
                                                           sent,
                                                           clients,
                                                           [] { return std::string("T"); },
                                                           streams,
                                                           "id",
                                                           [] { return std::uint16_t(0); },
                                                           {},
                                                           listings.executor(),
                                                           "1.0",
                                                           [] { return std::vector<std::string>{"localhost"}; }},
                                 {std::chrono::minutes(1), 1024, [&] { return now; }});
    std::vector<std::string> lines;
    // Declared after `lines`, so it is destroyed first and cannot write to a vector that is gone.
    const LogCapture capture([&](const std::string&, const std::string& message) { lines.push_back(message); });
    const PeerAddress flood{PeerAddress::Kind::ipv4, "198.51.100.2", 1};
    const PeerAddress other{PeerAddress::Kind::ipv6, "2001:db8::7", 1};
    auto local = requestFor();
    local.target = "/favicon.ico";
    local.peer = {PeerAddress::Kind::ipv4, "192.168.1.20", 1};

    // 1103 steps of 350 microseconds make about 0.39 seconds, well inside the minute. `flood` is
    // refused 1103 times: one line and 1102 left out. `other` is refused at i = 0, 100, up to
    // 1100, which is 12 times: one line and 11 left out.
    for (int i = 0; i < 1103; ++i) {
        now += std::chrono::microseconds(350);
        EXPECT_TRUE(router.refusePeer(flood));
        if (i % 100 == 0) {
            EXPECT_TRUE(router.refusePeer(other));
        }
    }
    // This peer is on a private address, so it is the host name that gets it refused. Two refusals
    // give one line and one left out, counted apart from the other peers.
    auto rebound = local;
    rebound.headers = {{"Host", "evil.example"}};
    EXPECT_EQ(threads.await(router.handleRequest(rebound)).status, 403u);
    EXPECT_EQ(threads.await(router.handleRequest(rebound)).status, 403u);
    EXPECT_EQ(lines, (std::vector<std::string>{"Refused 198.51.100.2: not on the local network",
                                               "Refused 2001:db8::7: not on the local network",
                                               "Refused 192.168.1.20: asked for the host evil.example"}));

    lines.clear();
    // Passes the minute since every earlier line. The next refusal of `flood` carries its 1102
    // along, and the two peers that are not refused again get closing lines with their counts of 1
    // and 11, so no count is lost.
    now += std::chrono::seconds(61);
    EXPECT_TRUE(router.refusePeer(flood));
    EXPECT_EQ(threads.await(router.handleRequest(local)).status, 204u);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Refused 198.51.100.2: not on the local network (1102 more refused since the last such line)",
                         "Refusals of 192.168.1.20 left out after the last line about them: 1",
                         "Refusals of 2001:db8::7 left out after the last line about them: 11"}));
}

TEST(PeerAddress, MappedIPv4IsJudgedAsIPv4) {
    using Kind = PeerAddress::Kind;
    // An IPv4 peer on an IPv6 socket appears as ::ffff: and its address. The prefix is removed, in
    // either case of letters, so that such a peer is treated like one that came over IPv4.
    EXPECT_EQ(peerAddressText({Kind::ipv6, "::ffff:192.168.1.20", 1}), "192.168.1.20");
    EXPECT_EQ(peerAddressText({Kind::ipv6, "::FFFF:10.0.0.1", 1}), "10.0.0.1");
    EXPECT_EQ(peerAddressText({Kind::ipv6, "2001:db8::1", 1}), "2001:db8::1");
    // What follows the prefix is not a valid IPv4 address, so the text stays whole.
    EXPECT_EQ(peerAddressText({Kind::ipv6, "::ffff:1.2..3", 1}), "::ffff:1.2..3");
    EXPECT_EQ(peerAddressText({Kind::ipv4, "192.168.1.2", 1}), "192.168.1.2");
    // A local socket has no network address, and neither has a default-made value.
    EXPECT_EQ(peerAddressText({Kind::localSocket, "/tmp/socket", 0}), std::nullopt);
    EXPECT_EQ(peerAddressText({}), std::nullopt);
}

}  // namespace
}  // namespace velmora::servertest
