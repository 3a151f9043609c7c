// The DASH relay behind the real server and router, read by ffprobe and
// ffmpeg's HLS demuxer over 127.0.0.1.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "base/process_runner.h"
#include "server/tests/server_fixture.h"
#include "streams/dash_sessions.h"
#include "testing/dash_relay_fixtures.h"

namespace velmora::servertest {
namespace {

using test_support::DASHOrigin;

// Puts the real `DASHSessions` behind the router, while transcoding stays a fake. A request goes
// from the client through server and router to `streams`, which fetches from `origin`, a test
// server that can be told to fail, to cut its answer short or to ignore ranges.
class DASHRelayServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The port is passed as a function because it is not known yet: the server picks one in
        // `start` below, and until then the function gives 0.
        auto router =
            std::make_shared<CompanionRouter>(CompanionRouter::Services{shares,
                                                                        probes,
                                                                        transcoder,
                                                                        sent,
                                                                        clients,
                                                                        [] { return std::string("Test Machine"); },
                                                                        streams,
                                                                        "companion-id",
                                                                        [this] { return server.port().value_or(0); },
                                                                        {},
                                                                        listings.executor()});
        port = threads.await(server.start(0, router));
        threads.await(streams.setTools(test_support::systemTools()));
    }
    void TearDown() override { threads.await(server.stop()); }

    // Opens the stream at `path` of the origin; the relay's address of `name`.
    std::string relay(const std::string& path, const std::string& name) {
        // The session must exist before its address can be asked for, so this waits for it to
        // open. The result is a target without host, as `fetch` takes it; `local` makes a full URL
        // of it for outside tools.
        const auto session = threads.await(streams.sessionForURL(origin.url(path)));
        return "/dash/" + session->id() + "/" + name;
    }
    std::string local(const std::string& target) const { return "http://127.0.0.1:" + std::to_string(port) + target; }
    ProcessRunner::Output run(const std::string& tool, std::vector<std::string> arguments) {
        return test_support::runAwaitable(
            ProcessRunner::runTool(tool, std::move(arguments), std::chrono::seconds(120)));
    }

    // Declared first and so destroyed last: the relay may still be talking to the origin while it
    // is taken down. The server comes after the services and threads it works with and goes before
    // them.
    DASHOrigin origin;
    ConnectionThreads connections{2};
    IoThreads threads;
    test_support::TemporaryFolder folder;
    ShareRegistry shares{threads.io.get_executor()};
    ProbeCache probes{threads.io.get_executor(), std::nullopt};
    SentFiles sent{threads.io.get_executor(), folder.path() / "sent-files.json"};
    ClientTracker clients{threads.io.get_executor(), folder.path() / "apple-tvs.json"};
    FakeTranscodeService transcoder;
    DASHSessions streams{threads.io.get_executor(), folder.path() / "dash-streams.json", test_support::testFetcher()};
    GrowingPool listings{"listing", 2};
    CompanionServer server{threads.io.get_executor(), connections, {asio::ip::make_address("127.0.0.1")}};
    std::uint16_t port = 0;
};

// Frames read of each video stream of `input`.
std::vector<int> videoFrames(const ProcessRunner::Output& probed) {
    std::vector<int> frames;
    const auto json = nlohmann::json::parse(probed.stdoutBytes);
    for (const auto& stream : json["streams"]) {
        // ffprobe writes this count as a string, and only when it was asked to count frames, hence
        // the conversion and the default.
        if (stream.value("codec_type", "") == "video") frames.push_back(std::stoi(stream.value("nb_read_frames", "0")));
    }
    return frames;
}

TEST_F(DASHRelayServerTest, FFmpegPlaysTheLadderAndTheRelayedSingleFile) {
    test_support::serveFolder(origin, "/ladder/", test_support::ladderStream());
    test_support::serveFolder(origin, "/single/", test_support::singleFileStream());
    struct Case {
        std::string path;
        std::vector<int> frames;
    };
    // The ladder has two video streams of 100 frames each, the single file has one of 150. A lost
    // or repeated segment would change these numbers.
    for (const Case& test : {Case{"/ladder/manifest.mpd", {100, 100}}, Case{"/single/manifest.mpd", {150}}}) {
        SCOPED_TRACE(test.path);
        const std::string master = local(relay(test.path, "src.m3u8"));
        // `-count_frames` makes ffprobe decode the streams to the end, so this reads every segment
        // and not just the header.
        const auto probed =
            run("/usr/bin/ffprobe", {"-v", "error", "-count_frames", "-of", "json", "-show_streams", master});
        ASSERT_EQ(probed.status, 0) << probed.stderrText();
        EXPECT_EQ(videoFrames(probed), test.frames);
        // `-map 0` takes all streams where ffmpeg would otherwise choose one per kind, and the
        // null output throws the decoded result away.
        const auto decoded = run("/usr/bin/ffmpeg", {"-hide_banner", "-v", "error", "-nostdin", "-i", master, "-map",
                                                     "0", "-f", "null", "-"});
        EXPECT_EQ(decoded.status, 0) << decoded.stderrText();
        // ffmpeg can report a damaged segment, carry on and still end with 0, so the error output
        // has to be empty too.
        EXPECT_EQ(decoded.stderrText(), "");
    }
    // The single file went through the relay's own segments.
    EXPECT_GT(origin.requests("/single/manifest-stream0.mp4"), 3);
}

// Offset and length of each "#EXT-X-BYTERANGE:length@offset" line, in order.
std::vector<std::pair<std::size_t, std::size_t>> byteRanges(const std::string& playlist) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    const std::string tag = "#EXT-X-BYTERANGE:";
    for (auto at = playlist.find(tag); at != std::string::npos; at = playlist.find(tag, at + 1)) {
        // `stoull` stops at the first character that is no digit. For "#EXT-X-BYTERANGE:500@807"
        // it reads 500 up to the @, the next line reads 807, and the pair stored is (807, 500).
        // Each tag needs its own offset, because the search for @ does not stop at the end of the
        // line.
        const auto length = std::stoull(playlist.substr(at + tag.size()));
        const auto offset = std::stoull(playlist.substr(playlist.find('@', at) + 1));
        ranges.emplace_back(offset, length);
    }
    return ranges;
}

TEST_F(DASHRelayServerTest, RelayedSegmentsAreTheOriginsBytesOrAnEndedConnection) {
    const auto stream = test_support::singleFileStream();
    test_support::serveFolder(origin, "/single/", stream);
    const std::string media = test_support::fileBytes(stream / "manifest-stream0.mp4");
    // The same stream is asked for in two forms. This playlist names segments of the relay's own,
    // the next one gives byte ranges in the origin's file. Both list the segments in the same
    // order, so entry i of one describes entry i of the other.
    const auto proxied = fetch(port, "GET", relay("/single/manifest.mpd", "fv0.m3u8"));
    const auto plain = fetch(port, "GET", relay("/single/manifest.mpd", "v0.m3u8"));
    const auto names = test_support::playlistURIs(proxied.body);
    const auto ranges = byteRanges(plain.body);
    ASSERT_EQ(names.size(), 3u);
    ASSERT_EQ(ranges.size(), names.size());
    // In the second round the origin does not honour the Range header, and the relay must still
    // hand out exactly the bytes of the segment.
    for (const bool ignoring : {false, true}) {
        origin.ignoreRanges(ignoring);
        // One connection serves a whole round, so a body longer or shorter than announced would
        // also break the next answer.
        TestClient client("127.0.0.1", port);
        for (std::size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i] + (ignoring ? " ignoring Range" : ""));
            const std::string expected = media.substr(ranges[i].first, ranges[i].second);
            const auto head = client.request("HEAD", names[i]);
            EXPECT_EQ(head.status, 200u);
            EXPECT_EQ(head.header("Content-Length"), std::to_string(expected.size()));
            const auto get = client.request("GET", names[i]);
            EXPECT_EQ(get.status, 200u);
            EXPECT_EQ(get.header("Content-Type"), "video/mp4");
            EXPECT_EQ(get.header("Cache-Control"), "no-cache");
            // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not the video
            // data.
            EXPECT_TRUE(get.body == expected) << get.body.size() << " bytes for " << expected.size();
        }
    }
    origin.ignoreRanges(false);

    // Before the answer begins, the origin's failure is the answer.
    origin.failEverything(503);
    const auto failed = fetch(port, "GET", names[1]);
    // The relay passes the failure on as 502 and names the origin's own status in the text.
    EXPECT_EQ(failed.status, 502u);
    EXPECT_EQ(failed.body, "The server answered HTTP 503 for manifest-stream0.mp4.");
    origin.failEverything(std::nullopt);
    // Once it has begun, an origin that stops short ends the connection.
    DASHOrigin::Reply cut;
    // The reply holds the whole file but stops after 1000 bytes. By then the relay has sent its
    // status and length and cannot turn the answer into an error; closing early is the one way
    // left to tell the client.
    cut.body = media;
    cut.cutAfter = 1000;
    origin.set("/single/manifest-stream0.mp4", [cut] { return cut; });
    TestClient client("127.0.0.1", port);
    EXPECT_THROW(client.request("GET", names[1]), std::exception);
    EXPECT_TRUE(client.closedByServer());
    // The server goes on.
    origin.serve("/single/manifest-stream0.mp4", media);
    EXPECT_EQ(fetch(port, "GET", names[0]).body, media.substr(ranges[0].first, ranges[0].second));
}

TEST_F(DASHRelayServerTest, InitNamesOfEscapedPeriodsAndLocalAddressesAnswer) {
    const auto stream = test_support::singleFileStream();
    test_support::serveFolder(origin, "/two/", stream);
    const std::string mpd = test_support::fileBytes(stream / "manifest.mpd");
    const auto begin = mpd.find("<SegmentList");
    // Cuts out the whole element; 14 is the length of "</SegmentList>", which `find` leaves out
    // because it gives the start of the tag.
    const std::string list = mpd.substr(begin, mpd.find("</SegmentList>") + 14 - begin);
    // Builds a period around the same segment list, so its byte ranges fit `manifest-stream0.mp4`
    // and each period has three segments.
    auto period = [&](const std::string& id, const std::string& start, const std::string& duration,
                      const std::string& base) {
        return "<Period id=\"" + id + "\" start=\"" + start + "\" duration=\"" + duration +
               "\"><AdaptationSet contentType=\"video\" mimeType=\"video/mp4\"><Representation id=\"0\" "
               "codecs=\"avc1.42c00c\" bandwidth=\"600000\" width=\"320\" height=\"180\"><BaseURL>" +
               base + "</BaseURL>" + list + "</Representation></AdaptationSet></Period>";
    };
    // The id "p/1" contains a slash, which has to be escaped in the name of its init segment to
    // remain one part of the path. The third period points to a local file.
    origin.serve("/two/periods.mpd",
                 "<?xml version=\"1.0\"?><MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\">" +
                     period("p0", "PT0S", "PT6S", "manifest-stream0.mp4") +
                     period("p/1", "PT6S", "PT6S", "manifest-stream0.mp4") +
                     period("local", "PT12S", "PT2S", "file:///etc/passwd") + "</MPD>");
    const std::string playlist = relay("/two/periods.mpd", "fv0.m3u8");
    const auto answer = fetch(port, "GET", playlist);
    ASSERT_EQ(answer.status, 200u) << answer.body;
    // Three periods have two borders between them. The playlist is built even though the third
    // period cannot be fetched.
    EXPECT_EQ(test_support::occurrences(answer.body, "#EXT-X-DISCONTINUITY\n"), 2u);
    // The init segment is the first 807 bytes of the file, and the first two periods share that
    // file.
    const std::string init = test_support::fileBytes(stream / "manifest-stream0.mp4").substr(0, 807);
    const auto maps = test_support::mapURIs(answer.body);
    ASSERT_EQ(maps.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto response = fetch(port, "GET", maps[i]);
        EXPECT_EQ(response.status, 200u) << maps[i] << ": " << response.body;
        EXPECT_EQ(response.body, init) << maps[i];
    }
    // With three segments per period, indexes 0 to 5 belong to the first two periods and 6 is the
    // first segment of the local one.
    const std::string localSegment = test_support::playlistURIs(answer.body).at(6);
    for (const auto& target : {maps[2], localSegment}) {
        const auto refused = fetch(port, "GET", target);
        EXPECT_EQ(refused.status, 502u) << target;
        EXPECT_EQ(refused.body, "The companion fetches DASH streams over HTTP and HTTPS only.");
    }
    // A manifest too large to read is a stream that is gone; the server goes on.
    origin.serve("/big.mpd", std::string(17 << 20, ' '));
    EXPECT_THROW(threads.await(streams.sessionForURL(origin.url("/big.mpd"))), UserError);
    // No session came of it, so the id is computed from the URL.
    EXPECT_EQ(fetch(port, "GET", "/dash/" + dashSessionID(origin.url("/big.mpd")) + "/src.m3u8").status, 404u);
    EXPECT_EQ(fetch(port, "GET", maps[0]).status, 200u);
}

}  // namespace
}  // namespace velmora::servertest
