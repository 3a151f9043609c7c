/*
 * Drives routeDASH directly, without a socket, against a fake session that records the calls it
 * gets. The fixture registers one session in the fake stream service, and `route` runs the
 * coroutine to its end on the I/O threads. Tests then compare the answer with the recorded calls,
 * or set `failure` on the session first to see how errors come out.
 */
#include "server/dash_routes.h"

#include <gtest/gtest.h>

#include "server/tests/server_fixture.h"

namespace velmora::servertest {
namespace {

class DASHRoutesTest : public ::testing::Test {
protected:
    DASHRoutesTest() {
        session = std::make_shared<FakeDASHSession>("d1f2e3");
        streams.sessions[session->id()] = session;
    }

    HttpResponse route(const std::string& name, std::string method = "GET") {
        return threads.await(routeDASH(requestFor(std::move(method)), session->id(), name, streams));
    }

    IoThreads threads{2};
    FakeStreamService streams;
    std::shared_ptr<FakeDASHSession> session;
};

TEST_F(DASHRoutesTest, FileNamesReachTheRightSessionCall) {
    // The last column is the newest call the session must have recorded; empty means the name was
    // refused before reaching it. A letter a or v with a number is a track, and a leading f makes
    // it proxied; near misses such as "x0" fall back to a master playlist of that name.
    // "init__a0__p1" gives "a0" and "_p1": extra underscores before the track are skipped, those
    // after its separator are kept.
    const std::vector<RouteCase> cases = {
        {"src.m3u8", 200, "#EXTM3U\n", "master <own> /dash/d1f2e3/f"},
        {"Movie.m3u8", 200, "#EXTM3U\n", "master Movie /dash/d1f2e3/"},
        {"a0.m3u8", 200, "#EXTM3U\ntrack\n", "track a0 plain /dash/d1f2e3/"},
        {"v0.m3u8", 200, "#EXTM3U\ntrack\n", "track v0 plain /dash/d1f2e3/"},
        {"fa0.m3u8", 200, "#EXTM3U\ntrack\n", "track a0 proxied /dash/d1f2e3/"},
        {"a7.m3u8", 404, "No such playlist.", "track a7 plain /dash/d1f2e3/"},
        {"x0.m3u8", 200, "#EXTM3U\n", "master x0 /dash/d1f2e3/"},
        {"a.m3u8", 200, "#EXTM3U\n", "master a /dash/d1f2e3/"},
        {"fa0x.m3u8", 200, "#EXTM3U\n", "master fa0x /dash/d1f2e3/"},
        {"seg_a0_12.m4s", 200, std::string(1000, 's'), "segment a0 12"},
        {"seg_a0.m4s", 404, "Not found.", ""},
        {"seg_a0_x.m4s", 404, "Not found.", ""},
        {"seg_a0_12_1.m4s", 404, "Not found.", ""},
        {"init_a0_p1.mp4", 200, "init", "init a0 p1"},
        {"init_a0_p_1.mp4", 200, "init", "init a0 p_1"},
        {"init__a0__p1.mp4", 200, "init", "init a0 _p1"},
        {"init_a0.mp4", 404, "Not found.", ""},
        {"SRC.M3U8", 404, "Not found.", ""},
        {"segment.ts", 404, "Not found.", ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The session is shared by the whole table, so a refused name is recognised by an
        // unchanged count; the last call would still be that of an earlier row.
        auto before = session->calls().size();
        auto response = route(test.name);
        EXPECT_EQ(response.status, test.status);
        EXPECT_EQ(response.body, test.body);
        auto calls = session->calls();
        if (test.lastCall.empty()) {
            EXPECT_EQ(calls.size(), before);
        } else {
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.back(), test.lastCall);
        }
    }
}

TEST_F(DASHRoutesTest, AnswersCarryTheirTypesAndIgnoreTheMethod) {
    auto segment = route("seg_v0_1.m4s");
    EXPECT_EQ(segment.header("Content-Type"), "video/mp4");
    EXPECT_EQ(segment.header("Cache-Control"), "no-cache");
    // The route itself does not shorten a HEAD answer: all 1000 bytes come back and the session is
    // asked as for a GET.
    auto head = route("seg_v0_1.m4s", "HEAD");
    EXPECT_EQ(head.body.size(), 1000u);
    EXPECT_EQ(session->calls().back(), "segment v0 1");
    auto playlist = route("src.m3u8");
    EXPECT_EQ(playlist.header("Content-Type"), "application/vnd.apple.mpegurl");
}

TEST_F(DASHRoutesTest, OriginFailuresAreBadGateway) {
    session->failure = std::make_exception_ptr(UserError("The server answered HTTP 503 for seg.m4s"));
    auto response = route("seg_v0_1.m4s");
    EXPECT_EQ(response.status, 502u);
    EXPECT_EQ(response.body, "The server answered HTTP 503 for seg.m4s");
    EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8");

    // Only the UserError becomes an answer with its message; this other exception passes through
    // the route to the caller, its text in no response.
    session->failure = std::make_exception_ptr(std::runtime_error("socket 10.0.0.2 reset"));
    EXPECT_THROW(route("seg_v0_1.m4s"), std::runtime_error);
}

// The session is looked up before the name is judged: even "x" gets the gone message, not "Not
// found."
TEST_F(DASHRoutesTest, UnknownStreamIsGoneForEveryName) {
    for (std::string name : {"src.m3u8", "seg_a0_1.m4s", "x"}) {
        auto response = threads.await(routeDASH(requestFor(), "dunknown", name, streams));
        EXPECT_EQ(response.status, 404u);
        EXPECT_EQ(response.body, "This stream is gone.");
    }
}

}  // namespace
}  // namespace velmora::servertest
