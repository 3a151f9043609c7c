/*
 * Checks how a file name requested from a transcode session becomes a session call, and how the
 * result or error of that call becomes an HTTP answer. The fixture registers one fake session,
 * route() sends a request for it through routeTranscode, and lastCall() tells what reached the
 * session. The final test covers the parsing of stream names alone.
 */
#include "server/transcode_routes.h"

#include <gtest/gtest.h>

#include "server/tests/server_fixture.h"

namespace velmora::servertest {
namespace {

class TranscodeRoutesTest : public ::testing::Test {
protected:
    TranscodeRoutesTest() {
        session = std::make_shared<FakeTranscodeSession>("0123456789abcdef0123");
        // The 1234 bytes are the length that the HEAD check expects later.
        session->segmentFile = folder.write("v_3.m4s", std::string(1234, 'v'));
        transcoder.sessions[session->id()] = session;
    }

    // Blocks until the route's coroutine ends and rethrows what it threw, which the EXPECT_THROW
    // below relies on.
    HttpResponse route(const std::string& name, std::string method = "GET") {
        return threads.await(routeTranscode(requestFor(std::move(method)), session->id(), name, transcoder));
    }

    std::string lastCall() const {
        auto calls = session->calls();
        return calls.empty() ? "" : calls.back();
    }

    IoThreads threads{2};
    test_support::TemporaryFolder folder;
    FakeTranscodeService transcoder;
    std::shared_ptr<FakeTranscodeSession> session;
};

TEST_F(TranscodeRoutesTest, FileNamesReachTheRightSessionCall) {
    const std::string master = "master /hls/0123456789abcdef0123/";
    // A name that doesn't parse gives "Not found." without a session call, while a well-formed one
    // out of range, such as v_10.m4s, reaches the session and gives "No such segment." Other .m3u8
    // names fall back to the master playlist: "s1x" does, but "s1" is read as subtitle track 1 and
    // gives 404.
    const std::vector<RouteCase> cases = {
        {"v.m3u8", 200, "#EXTM3U\nmedia v\n", "media v"},
        {"a0.m3u8", 200, "#EXTM3U\nmedia a0\n", "media a0"},
        {"a.m3u8", 200, "#EXTM3U\nmaster\n", master},
        {"s.m3u8", 200, "#EXTM3U\nmaster\n", master},
        {"src.m3u8", 200, "#EXTM3U\nmaster\n", master},
        {"My Film (HLS).m3u8", 200, "#EXTM3U\nmaster\n", master},
        {"x_y.m3u8", 200, "#EXTM3U\nmaster\n", master},
        {"s1x.m3u8", 200, "#EXTM3U\nmaster\n", master},
        {"s0.m3u8", 200, "#EXTM3U\nsubtitles\n", "subtitles s0"},
        {"s1.m3u8", 404, "Not found.", ""},
        {"s-1.m3u8", 404, "Not found.", ""},
        {"v.M3U8", 404, "Not found.", ""},
        {"v_init.mp4", 200, std::string(1234, 'v'), "init v"},
        {"a1_init.mp4", 200, std::string(1234, 'v'), "init a1"},
        {"v_header.mp4", 404, "Not found.", ""},
        {"x_init.mp4", 404, "Not found.", ""},
        {"v_3.m4s", 200, std::string(1234, 'v'), "segment v 3"},
        {"v_x.m4s", 404, "Not found.", ""},
        {"s0_3.m4s", 404, "Not found.", ""},
        {"v_-1.m4s", 404, "No such segment.", "segment v -1"},
        {"v_10.m4s", 404, "No such segment.", "segment v 10"},
        {"s0_3.vtt", 200, "WEBVTT\n", "vtt 0 3"},
        {"s_3.vtt", 404, "Not found.", ""},
        {"sx_3.vtt", 404, "Not found.", ""},
        {"v_3_1.m4s", 404, "Not found.", ""},
        {"v.ts", 404, "Not found.", ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Calls pile up on the one session over the loop, so the count must be taken before the
        // request. For a rejected name lastCall() would still return the call of an earlier case.
        auto before = session->calls().size();
        auto response = route(test.name);
        // A segment answer carries a file in place of a body. The expected text is filled in for
        // it, so this compares the file's presence and not its bytes.
        auto body = response.file ? std::string(1234, 'v') : response.body;
        EXPECT_EQ(response.status, test.status);
        EXPECT_EQ(body, test.body);
        if (test.lastCall.empty()) {
            EXPECT_EQ(session->calls().size(), before);
        } else {
            EXPECT_EQ(lastCall(), test.lastCall);
        }
    }
}

TEST_F(TranscodeRoutesTest, AnswersCarryTheirTypesAndCaching) {
    auto playlist = route("v.m3u8");
    EXPECT_EQ(playlist.header("Content-Type"), "application/vnd.apple.mpegurl");
    EXPECT_EQ(playlist.header("Cache-Control"), "no-cache");
    auto subtitles = route("s0_1.vtt");
    EXPECT_EQ(subtitles.header("Content-Type"), "text/vtt; charset=utf-8");
    auto segment = route("v_3.m4s");
    EXPECT_EQ(segment.header("Content-Type"), "video/mp4");
    // A segment may be kept for a day, 86400 s, whereas a playlist must be checked with the server
    // before each reuse.
    EXPECT_EQ(segment.header("Cache-Control"), "max-age=86400");

    // The route answers HEAD as GET; the connection alone leaves the content out.
    auto headPlaylist = route("v.m3u8", "HEAD");
    EXPECT_EQ(headPlaylist.body, "#EXTM3U\nmedia v\n");
    auto headSegment = route("v_3.m4s", "HEAD");
    ASSERT_TRUE(headSegment.file);
    EXPECT_EQ(headSegment.file->length(), 1234);
}

TEST_F(TranscodeRoutesTest, SessionFailuresBecomeTheirStatus) {
    // A failure stays set until the next assignment, so each request below meets the one set just
    // before it.
    session->failure = std::make_exception_ptr(TranscodeSession::Failure::timedOut());
    auto timedOut = route("v_3.m4s");
    EXPECT_EQ(timedOut.status, 500u);
    EXPECT_EQ(timedOut.body, "The transcode didn't produce this segment in time.");
    session->failure = std::make_exception_ptr(TranscodeSession::Failure::ffmpeg("Conversion failed!"));
    auto stopped = route("src.m3u8");
    EXPECT_EQ(stopped.status, 500u);
    EXPECT_EQ(stopped.body, "ffmpeg stopped: Conversion failed!");
    session->failure = std::make_exception_ptr(TranscodeSession::Failure::noSuchSegment());
    EXPECT_EQ(route("a3_init.mp4").status, 404u);
    // An error not meant for the user is left to the connection's one answer.
    session->failure = std::make_exception_ptr(std::runtime_error("disk /srv/secret failed"));
    // The text names a path on the server, so it must leave the route as an exception and not as a
    // response body.
    EXPECT_THROW(route("v_3.m4s"), std::runtime_error);
    // Cleared first, or the request would still throw before the missing file matters.
    session->failure = nullptr;
    session->segmentFile = folder.path() / "missing.m4s";
    EXPECT_EQ(route("v_3.m4s").body, "Not found");
}

TEST_F(TranscodeRoutesTest, UnknownSessionIsGoneForEveryName) {
    // Even "nonsense" gets the text for a lost session, so the id is looked up before the name is
    // judged.
    for (std::string name : {"v.m3u8", "v_3.m4s", "nonsense"}) {
        auto response = threads.await(routeTranscode(requestFor(), "ffffffffffffffffffff", name, transcoder));
        EXPECT_EQ(response.status, 404u);
        EXPECT_EQ(response.body, "This transcode is gone (the file changed or was removed).");
    }
}

TEST(StreamNames, ParseAsTheTranscoderNamesThem) {
    EXPECT_EQ(parseStreamName("v"), TranscodeSession::Stream::video());
    EXPECT_EQ(parseStreamName("a12"), TranscodeSession::Stream::audio(12));
    // A plus sign is accepted, so "a+1" and "a1" name the same stream.
    EXPECT_EQ(parseStreamName("a+1"), TranscodeSession::Stream::audio(1));
    // The last number is too large for a signed 64-bit integer; it must give no stream instead of
    // a wrapped track number.
    for (std::string bad : {"", "a", "a1x", "v1", "b0", "a99999999999999999999"})
        EXPECT_FALSE(parseStreamName(bad)) << bad;
}

}  // namespace
}  // namespace velmora::servertest
