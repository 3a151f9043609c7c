/*
 * Runs the DASH relay end to end against an HTTP origin that belongs to each test: a registry
 * opens a stream by address or id, and the session it returns hands out playlists, init segments
 * and media segments. The fixture holds the thread pool, temporary folder, origin, fetcher and a
 * clock that tests move by hand, so refreshes and expiry need no real waiting. Request counts at
 * the origin show what was fetched, shared or kept. A test that changes the fetcher does so before
 * it makes the registry meant to use it.
 */
#include "streams/dash_relay.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <regex>

#include "streams/dash_sessions.h"
#include "testing/dash_relay_fixtures.h"
#include "testing/files.h"

namespace velmora {
namespace {

namespace asio = boost::asio;
using test_support::DASHOrigin;
using test_support::fileBytes;
using test_support::runAwaitable;

// Turns a failure into its message, so that tests can compare the exact sentence a user would
// read. An action that succeeds gives "no failure", which then shows up in the failed comparison.
std::string sentenceOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no failure";
}

// Registries are locals of the tests and so are destroyed before these members. That order
// matters, because a registry's clock callback reads `clock` through `this`. The pool is declared
// first and goes last.
class DASHRelayTest : public ::testing::Test {
protected:
    // Brings a coroutine's result or exception back to the test's thread. Two operations that must
    // overlap are started with co_spawn and use_future instead, since a second await would begin
    // only after the first had ended.
    template <typename T>
    T await(asio::awaitable<T> operation) {
        return runAwaitable(pool, std::move(operation));
    }

    // Registries made in one test share the same dash-streams.json, which is how a test plays a
    // restart. Without tools a registry can't open a stream; one test relies on that.
    std::unique_ptr<DASHSessions> makeRegistry(bool withTools = true) {
        auto registry = std::make_unique<DASHSessions>(pool.get_executor(), folder.path() / "dash-streams.json",
                                                       fetcher, [this] { return clock.load(); });
        if (withTools) await(registry->setTools(test_support::systemTools()));
        return registry;
    }

    // The cast gives null when there is no session or it is of another type, so most tests assert
    // the result before using it.
    std::shared_ptr<DASHRelaySession> open(DASHSessions& registry, const std::string& path) {
        return std::dynamic_pointer_cast<DASHRelaySession>(await(registry.sessionForURL(origin.url(path))));
    }

    asio::thread_pool pool{2};
    test_support::TemporaryFolder folder;
    DASHOrigin origin;
    DASHFetcher fetcher = test_support::testFetcher();
    // Time in seconds. Only the test's thread writes it, so a separate load and store is enough to
    // move it; it is atomic because callbacks may read it from other threads.
    std::atomic<double> clock{1'800'000'000.0};
};

TEST_F(DASHRelayTest, AStreamOpensOnceAndAgainAfterARestart) {
    test_support::serveFolder(origin, "/show/", test_support::ladderStream());
    // The slow answer keeps the first opening unfinished while the second arrives. Both must then
    // join one opening, which the equal sessions and the single request below confirm.
    origin.delay("/show/manifest.mpd", std::chrono::milliseconds(300));
    const std::string url = origin.url("/show/manifest.mpd");
    const std::string id = dashSessionID(url);
    {
        auto registry = makeRegistry();
        auto first = asio::co_spawn(pool, registry->sessionForURL(url), asio::use_future);
        auto second = asio::co_spawn(pool, registry->sessionForURL(url), asio::use_future);
        const auto a = first.get();
        const auto b = second.get();
        ASSERT_TRUE(a);
        EXPECT_EQ(a, b);
        EXPECT_EQ(a->id(), id);
        EXPECT_EQ(origin.requests("/show/manifest.mpd"), 1);
        EXPECT_EQ(await(registry->sessionForID(id)), a);
        // Title and plan come from what the opening already read: the request count after them is
        // still 1.
        EXPECT_EQ(await(a->title()), "show");
        EXPECT_EQ(await(a->plan()).kind, DASHSession::Plan::Kind::passthrough);
        EXPECT_EQ(origin.requests("/show/manifest.mpd"), 1);
    }
    // The first registry is gone by now, so this is what it left on disk: one object that maps the
    // id to its address.
    const auto stored = nlohmann::json::parse(fileBytes(folder.path() / "dash-streams.json"));
    EXPECT_EQ(stored, nlohmann::json({{id, url}}));

    auto restarted = makeRegistry();
    // Only the id is passed, so the address has to come from the file. Sessions themselves aren't
    // stored, hence one more manifest request, again shared by two callers.
    auto first = asio::co_spawn(pool, restarted->sessionForID(id), asio::use_future);
    auto second = asio::co_spawn(pool, restarted->sessionForID(id), asio::use_future);
    const auto reopened = first.get();
    ASSERT_TRUE(reopened);
    EXPECT_EQ(second.get(), reopened);
    EXPECT_EQ(reopened->id(), id);
    EXPECT_EQ(origin.requests("/show/manifest.mpd"), 2);
    EXPECT_EQ(await(restarted->sessionForID("d0")), nullptr);
}

TEST_F(DASHRelayTest, TheLadderPlaysThroughItsPlaylistsFromTheFinalAddress) {
    test_support::serveFolder(origin, "/cdn/show/", test_support::ladderStream());
    // Relative names in the manifest must be resolved against the address after the redirect,
    // /cdn/show/. Resolved against /go/ they would lead nowhere.
    origin.redirect("/go/show.mpd", "/cdn/show/manifest.mpd");
    auto registry = makeRegistry();
    const auto session = open(*registry, "/go/show.mpd");
    ASSERT_TRUE(session);

    // The prefix is put before the track name as it stands, with no slash added: "/dash/x/f" and
    // "a0.m3u8" give "/dash/x/fa0.m3u8".
    const std::string master = await(session->masterPlaylist(std::nullopt, "/dash/x/f"));
    EXPECT_EQ(test_support::occurrences(master, "#EXT-X-STREAM-INF:"), 2u) << master;
    EXPECT_EQ(test_support::occurrences(master, "AUDIO=\"aud-mp4a\""), 2u) << master;
    EXPECT_NE(master.find("/dash/x/fa0.m3u8"), std::string::npos) << master;

    const std::string audio = await(session->trackPlaylist("a0", true, "/dash/x/"));
    const std::string base = origin.url("/cdn/show/");
    // Although proxying is asked for, segments that are whole files keep their origin addresses.
    // The relay steps in where a byte range has to be cut out or an init segment rewritten.
    EXPECT_EQ(test_support::playlistURIs(audio),
              (std::vector<std::string>{base + "chunk-stream2-00001.m4s", base + "chunk-stream2-00002.m4s",
                                        base + "chunk-stream2-00003.m4s"}));
    // Each length is the segment's own, taken to the microsecond. The last segment is a remainder
    // of about a hundredth of a second and must not be dropped or rounded to the length of its
    // neighbours.
    for (const char* length : {"#EXTINF:1.984000,", "#EXTINF:2.005333,", "#EXTINF:0.010667,"})
        EXPECT_NE(audio.find(length), std::string::npos) << audio;
    EXPECT_EQ(test_support::mapURIs(audio), std::vector<std::string>{base + "init-stream2.m4s"});
    EXPECT_NE(audio.find("#EXT-X-ENDLIST"), std::string::npos);
    EXPECT_EQ(sentenceOf([&] { await(session->trackPlaylist("v9", false, "")); }), "No such playlist.");
}

TEST_F(DASHRelayTest, ASingleFileListIsRelayedByteForByte) {
    const auto stream = test_support::singleFileStream();
    test_support::serveFolder(origin, "/one/", stream);
    auto registry = makeRegistry();
    const auto session = open(*registry, "/one/manifest.mpd");
    ASSERT_TRUE(session);
    const std::string file = fileBytes(stream / "manifest-stream0.mp4");

    const std::string proxied = await(session->trackPlaylist("v0", true, "/p/"));
    // All three segments lie in one file, so the proxied playlist gives each a name of its own
    // under the prefix and needs no BYTERANGE. The same track without proxying, below, points into
    // the origin's file with ranges instead.
    EXPECT_EQ(test_support::playlistURIs(proxied),
              (std::vector<std::string>{"/p/seg_v0_0.m4s", "/p/seg_v0_1.m4s", "/p/seg_v0_2.m4s"}));
    EXPECT_EQ(test_support::mapURIs(proxied), std::vector<std::string>{"/p/init_v0_0.mp4"});
    EXPECT_EQ(proxied.find("BYTERANGE"), std::string::npos) << proxied;
    const std::string plain = await(session->trackPlaylist("v0", false, "/p/"));
    EXPECT_EQ(test_support::occurrences(plain, "#EXT-X-BYTERANGE:"), 3u) << plain;
    EXPECT_NE(plain.find("#EXT-X-MAP:URI=\"" + origin.url("/one/manifest-stream0.mp4") + "\",BYTERANGE=\"807@0\""),
              std::string::npos)
        << plain;

    const auto manifest = parseManifest(fileBytes(stream / "manifest.mpd"), origin.url("/one/manifest.mpd"));
    // The expected ranges come from the same manifest through the parser. std::get throws if the
    // stream isn't addressed by a segment list, so a changed sample stream fails here.
    const auto& list = std::get<DASHManifest::SegmentList>(manifest.periods[0].sets[0].representations[0].addressing);
    // The second round has the origin ignore Range headers. The relay must then cut the segment
    // out of a longer answer itself, and the bytes have to be the same in both rounds.
    for (const bool ignoring : {false, true}) {
        origin.ignoreRanges(ignoring);
        for (std::size_t i = 0; i < list.segments.size(); ++i) {
            const auto range = *list.segments[i].range;
            // Both ends of the range are included, hence the + 1: a range of 0 to 806 is 807
            // bytes.
            const auto expected = file.substr(range.first, range.last - range.first + 1);
            EXPECT_EQ(await(session->proxiedSegment("v0", static_cast<std::int64_t>(i))), expected) << i;
        }
    }
    EXPECT_EQ(await(session->initSegment("v0", "0")), file.substr(0, 807));
    // The list has segments 0 to 2, so 3 is the first number past the end. A number out of range
    // and an unknown period id fail with the same sentence as an unknown track.
    EXPECT_EQ(sentenceOf([&] { await(session->proxiedSegment("v0", 3)); }), "No such playlist.");
    EXPECT_EQ(sentenceOf([&] { await(session->proxiedSegment("v0", -1)); }), "No such playlist.");
    EXPECT_EQ(sentenceOf([&] { await(session->initSegment("v0", "9")); }), "No such playlist.");
}

TEST_F(DASHRelayTest, TwoRequestsForOneSegmentAtOnceGetTheSameBytesFromOneOriginRequest) {
    const auto stream = test_support::singleFileStream();
    test_support::serveFolder(origin, "/one/", stream);
    auto registry = makeRegistry();
    const auto session = open(*registry, "/one/manifest.mpd");
    ASSERT_TRUE(session);
    const std::string file = fileBytes(stream / "manifest-stream0.mp4");
    const auto manifest = parseManifest(fileBytes(stream / "manifest.mpd"), origin.url("/one/manifest.mpd"));
    const auto& list = std::get<DASHManifest::SegmentList>(manifest.periods[0].sets[0].representations[0].addressing);
    const auto range = *list.segments[1].range;
    const std::string expected = file.substr(range.first, range.last - range.first + 1);

    // The origin answers late: both requests are under way before a byte went out.
    const std::string path = "/one/manifest-stream0.mp4";
    origin.delay(path, std::chrono::milliseconds(300));
    // Opening the stream may already have read from this file, so the test counts from here and
    // not from zero.
    const int before = origin.requests(path);
    auto first = asio::co_spawn(pool, session->proxiedSegment("v0", 1), asio::use_future);
    auto second = asio::co_spawn(pool, session->proxiedSegment("v0", 1), asio::use_future);
    EXPECT_EQ(first.get(), expected);
    EXPECT_EQ(second.get(), expected);
    EXPECT_EQ(origin.requests(path) - before, 1);

    // Sharing lasts as long as the transfer: media segments aren't kept, so this later call goes
    // to the origin again and the difference becomes 2.
    EXPECT_EQ(await(session->proxiedSegment("v0", 1)), expected);
    EXPECT_EQ(origin.requests(path) - before, 2) << "a request after the transfer ended has one of its own";
}

// Two periods over the single file; the second one's id needs escaping, and
// a third, shorter one points at a local file.
std::string twoPeriodManifest(const std::string& fileURL, const std::string& segmentList) {
    // Each period repeats the same representation and segment list, so equal positions in the
    // first two periods stand for equal bytes.
    auto period = [&](const std::string& id, const std::string& start, const std::string& base) {
        return "<Period id=\"" + id + "\" start=\"" + start +
               "\" duration=\"PT6S\"><AdaptationSet contentType=\"video\" mimeType=\"video/mp4\">"
               "<Representation id=\"0\" codecs=\"avc1.42c00c\" bandwidth=\"600000\" width=\"320\" height=\"180\">"
               "<BaseURL>" +
               base + "</BaseURL>" + segmentList + "</Representation></AdaptationSet></Period>";
    };
    std::string third = period("local", "PT12S", "file:///etc/passwd");
    // The first "PT6S" in the text is the duration, as the start reads "PT12S". The shorter length
    // fits the total: 6 + 6 + 2 = 14 seconds.
    third.replace(third.find("PT6S"), 4, "PT2S");
    return "<?xml version=\"1.0\"?><MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
           "mediaPresentationDuration=\"PT14S\">" +
           period("p0", "PT0S", fileURL) + period("p/1", "PT6S", fileURL) + third + "</MPD>";
}

// Cuts out the element with both of its tags. The text must contain a SegmentList with a closing
// tag; if the opening one is absent, substr throws.
std::string segmentListOf(const std::string& mpd) {
    const auto begin = mpd.find("<SegmentList");
    const auto end = mpd.find("</SegmentList>") + std::string("</SegmentList>").size();
    return mpd.substr(begin, end - begin);
}

TEST_F(DASHRelayTest, PeriodsAreMarkedAndEveryInitNameAnswers) {
    const auto stream = test_support::singleFileStream();
    test_support::serveFolder(origin, "/two/", stream);
    const std::string file = fileBytes(stream / "manifest-stream0.mp4");
    origin.serve("/two/periods.mpd",
                 twoPeriodManifest("manifest-stream0.mp4", segmentListOf(fileBytes(stream / "manifest.mpd"))));
    auto registry = makeRegistry();
    const auto session = open(*registry, "/two/periods.mpd");
    ASSERT_TRUE(session);
    ASSERT_EQ(session->relayPlan().kind, DASHPlan::Kind::passthrough) << session->relayPlan().text;

    const std::string proxied = await(session->trackPlaylist("v0", true, "/p/"));
    // Three periods have two borders between them. The line break in the searched text keeps
    // EXT-X-DISCONTINUITY-SEQUENCE from being counted.
    EXPECT_EQ(test_support::occurrences(proxied, "#EXT-X-DISCONTINUITY\n"), 2u) << proxied;
    const auto maps = test_support::mapURIs(proxied);
    // The id "p/1" is escaped twice, to p%2F1 and then p%252F1, so that after one decoding by the
    // router its slash still can't split the path.
    EXPECT_EQ(maps, (std::vector<std::string>{"/p/init_v0_p0.mp4", "/p/init_v0_p%252F1.mp4", "/p/init_v0_local.mp4"}));
    for (const auto& uri : maps) {
        // The router decodes a path component once and splits "init_<track>_<period>.mp4".
        const std::string name = test_support::percentDecoded(uri.substr(3));
        // Removes "init_v0_" (8 characters) and ".mp4" (4). From "init_v0_p%2F1.mp4", 17 long, the
        // 5 characters "p%2F1" remain: initSegment takes the id in this still escaped form.
        const std::string period = name.substr(8, name.size() - 8 - 4);
        SCOPED_TRACE(period);
        if (period == "local") {
            EXPECT_EQ(sentenceOf([&] { await(session->initSegment("v0", period)); }),
                      "The companion fetches DASH streams over HTTP and HTTPS only.");
        } else {
            EXPECT_EQ(await(session->initSegment("v0", period)), file.substr(0, 807));
        }
    }
    EXPECT_EQ(origin.requests("/two/manifest-stream0.mp4") > 0, true);
    // The local file's segments fail without a byte read.
    EXPECT_EQ(sentenceOf([&] { await(session->proxiedSegment("v0", 6)); }),
              "The companion fetches DASH streams over HTTP and HTTPS only.");
    // Number 3 opens the second period and refers to the same part of the file as number 0.
    EXPECT_EQ(await(session->proxiedSegment("v0", 3)).size(), await(session->proxiedSegment("v0", 0)).size());
}

TEST_F(DASHRelayTest, AnHev1InitSegmentIsRenamedInItsFourBytesOnly) {
    const auto stream = test_support::hev1Stream();
    test_support::serveFolder(origin, "/hevc/", stream);
    auto registry = makeRegistry();
    const auto session = open(*registry, "/hevc/manifest.mpd");
    ASSERT_TRUE(session);
    ASSERT_EQ(session->relayPlan().kind, DASHPlan::Kind::passthrough) << session->relayPlan().text;
    // The plan carries the new sample entry name; the init segment is rewritten from it when it is
    // relayed.
    ASSERT_EQ(session->relayPlan().tracks.at(0).retagTo, "hvc1");

    const std::string playlist = await(session->trackPlaylist("v0", true, "/h/"));
    // The segments of this track may stay at the origin, but its init segment has to come through
    // the relay, or a player would see the old name.
    EXPECT_EQ(test_support::mapURIs(playlist), std::vector<std::string>{"/h/init_v0_0.mp4"});
    const std::string origin_ = fileBytes(stream / "init-stream0.m4s");
    const std::string relayed = await(session->initSegment("v0", "0"));
    ASSERT_EQ(relayed.size(), origin_.size());
    const auto at = origin_.find("hev1");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(relayed.substr(at, 4), "hvc1");
    // Both names are four bytes long, so no box size or offset in the file changes. Everything
    // before and after the name must match the origin byte for byte.
    EXPECT_EQ(relayed.substr(0, at), origin_.substr(0, at));
    EXPECT_EQ(relayed.substr(at + 4), origin_.substr(at + 4));
    const int fetched = origin.requests("/hevc/init-stream0.m4s");
    // The rewritten init segment is kept: asking again gives the same bytes and leaves the
    // origin's count unchanged.
    EXPECT_EQ(await(session->initSegment("v0", "0")), relayed);
    EXPECT_EQ(origin.requests("/hevc/init-stream0.m4s"), fetched);
}

// A live stream of 2-second segments whose window is the last five at the
// origin's clock; segment numbers map onto the ladder's two video files.
std::string liveManifest(std::int64_t latest) {
    // The window can't start before segment 1. For latest = 7 it starts at 3, with t = 2 x 25600 =
    // 51200 and r = 4, which means one segment and four repeats, five in all. A length of 25600 at
    // timescale 12800 is 2 seconds.
    const std::int64_t first = std::max<std::int64_t>(1, latest - 4);
    return "<?xml version=\"1.0\"?><MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"dynamic\" "
           "minimumUpdatePeriod=\"PT2S\"><Period id=\"live\" start=\"PT0S\">"
           "<AdaptationSet contentType=\"video\" mimeType=\"video/mp4\">"
           "<Representation id=\"0\" codecs=\"avc1.42c014\" bandwidth=\"400000\" width=\"320\" height=\"180\">"
           "<SegmentTemplate timescale=\"12800\" initialization=\"init-stream0.m4s\" media=\"live-$Number$.m4s\" "
           "startNumber=\"" +
           std::to_string(first) + "\"><SegmentTimeline><S t=\"" + std::to_string((first - 1) * 25600) +
           "\" d=\"25600\" r=\"" + std::to_string(latest - first) +
           "\"/></SegmentTimeline></SegmentTemplate></Representation></AdaptationSet></Period></MPD>";
}

// Gives -1 when the tag is absent, a value no playlist uses, so a missing tag can't pass for
// sequence 0.
std::int64_t mediaSequence(const std::string& playlist) {
    std::smatch match;
    if (!std::regex_search(playlist, match, std::regex("#EXT-X-MEDIA-SEQUENCE:(\\d+)"))) return -1;
    return std::stoll(match[1]);
}

TEST_F(DASHRelayTest, ALivePlaylistKeepsItsNumberingAcrossRefreshes) {
    const auto stream = test_support::ladderStream();
    test_support::serveFolder(origin, "/live/", stream);
    const double start = clock.load();
    origin.set("/live/manifest.mpd", [this, start] {
        // Computed anew for each request from the test's clock: one more segment every two
        // seconds, starting with 1 to 5. After 5 seconds the latest is 2 + 5 = 7 and the window is
        // 3 to 7.
        const auto latest = static_cast<std::int64_t>((clock.load() - start) / 2) + 5;
        DASHOrigin::Reply reply;
        reply.body = liveManifest(latest);
        return reply;
    });
    // Forty files reach well past the highest number the test asks for. Odd numbers get the second
    // chunk file and even ones the first.
    for (int n = 1; n <= 40; ++n)
        origin.serve("/live/live-" + std::to_string(n) + ".m4s",
                     fileBytes(stream / ("chunk-stream0-0000" + std::to_string(1 + n % 2) + ".m4s")));
    auto registry = makeRegistry();
    const auto session = open(*registry, "/live/manifest.mpd");
    ASSERT_TRUE(session);
    ASSERT_EQ(session->relayPlan().kind, DASHPlan::Kind::passthrough) << session->relayPlan().text;

    const std::string first = await(session->trackPlaylist("v0", true, "/l/"));
    EXPECT_EQ(first.find("#EXT-X-ENDLIST"), std::string::npos);
    EXPECT_EQ(first.find("#EXT-X-PLAYLIST-TYPE"), std::string::npos);
    // The sequence counts from 0 at the first window seen, whatever number the manifest gives its
    // first segment; here that is 1.
    EXPECT_EQ(mediaSequence(first), 0);
    EXPECT_EQ(test_support::playlistURIs(first).back(), origin.url("/live/live-5.m4s"));

    // The manifest asks for updates every 2 seconds. After one second the playlist must be the
    // same text, with no new manifest request.
    clock = clock.load() + 1;  // not yet due
    EXPECT_EQ(await(session->trackPlaylist("v0", true, "/l/")), first);
    EXPECT_EQ(origin.requests("/live/manifest.mpd"), 1);

    clock = clock.load() + 4;  // two segments later
    const std::string second = await(session->trackPlaylist("v0", true, "/l/"));
    EXPECT_EQ(origin.requests("/live/manifest.mpd"), 2);
    // The window moved from 1-5 to 3-7, so two segments left its front and the sequence rises from
    // 0 to 2. A player matches old and new playlists by this number, so it must not start again.
    EXPECT_EQ(mediaSequence(second), 2) << second;
    EXPECT_EQ(test_support::playlistURIs(second).back(), origin.url("/live/live-7.m4s"));
    EXPECT_EQ(second.find("#EXT-X-ENDLIST"), std::string::npos);

    // A failed refresh fails the request and keeps the numbering.
    clock = clock.load() + 2;
    origin.failEverything(500);
    EXPECT_EQ(sentenceOf([&] { await(session->trackPlaylist("v0", true, "/l/")); }),
              "The server answered HTTP 500 for manifest.mpd.");
    origin.failEverything(std::nullopt);
    clock = clock.load() + 2;
    // Nine seconds in, the window is 5-9 and four segments have gone in total. The refresh that
    // failed in between neither reset the count nor added to it.
    EXPECT_EQ(mediaSequence(await(session->trackPlaylist("v0", true, "/l/"))), 4);
}

TEST_F(DASHRelayTest, LiveRelayedSegmentsAreNamedByTheirSequenceNumbers) {
    const auto stream = test_support::singleFileStream();
    test_support::serveFolder(origin, "/lv/", stream);
    const std::string list = segmentListOf(fileBytes(stream / "manifest.mpd"));
    // These are read by the origin's handler while the test changes them, hence the atomics. The
    // handler holds references to them and to `list`, so the manifest must not be requested after
    // this test's body ends.
    std::atomic<int> window{0};
    std::atomic<bool> ended{false};
    origin.set("/lv/manifest.mpd", [&] {
        // The window drops the oldest reference of the single file's three.
        std::string dropped = list;
        // Numbers and times go on from where the dropped references ended.
        dropped.replace(dropped.find("startNumber=\"1\""), 15,
                        "startNumber=\"" + std::to_string(1 + window.load()) + "\" presentationTimeOffset=\"" +
                            std::to_string(2000000 * window.load()) + "\"");
        for (int i = 0; i < window.load(); ++i) {
            const auto at = dropped.find("<SegmentURL");
            // Erases through the end of the "/>", hence the + 2. Each pass finds what is now the
            // first reference, so they go from oldest to newest.
            dropped.erase(at, dropped.find("/>", at) + 2 - at);
        }
        DASHOrigin::Reply reply;
        reply.body =
            std::string("<?xml version=\"1.0\"?><MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"") +
            (ended ? "static" : "dynamic") +
            "\"><Period id=\"a\" start=\"PT0S\"><AdaptationSet contentType=\"video\" mimeType=\"video/mp4\">"
            "<Representation id=\"0\" codecs=\"avc1.42c00c\" bandwidth=\"600000\" width=\"320\" "
            "height=\"180\"><BaseURL>manifest-stream0.mp4</BaseURL>" +
            dropped + "</Representation></AdaptationSet></Period></MPD>";
        return reply;
    });
    auto registry = makeRegistry();
    const auto session = open(*registry, "/lv/manifest.mpd");
    ASSERT_TRUE(session);
    const std::string file = fileBytes(stream / "manifest-stream0.mp4");
    const auto firstPlaylist = await(session->trackPlaylist("v0", true, "/l/"));
    EXPECT_EQ(test_support::playlistURIs(firstPlaylist),
              (std::vector<std::string>{"/l/seg_v0_0.m4s", "/l/seg_v0_1.m4s", "/l/seg_v0_2.m4s"}));
    // Kept to show later that the same reference still gives the same bytes once the window has
    // moved, and under another number once the event has ended.
    const std::string third = await(session->proxiedSegment("v0", 2));

    window = 1;
    // No minimumUpdatePeriod is given in this manifest, yet three seconds are enough for the
    // refresh to be due.
    clock = clock.load() + 3;
    const auto secondPlaylist = await(session->trackPlaylist("v0", true, "/l/"));
    // While the stream is live a segment keeps its number when others drop out: 0 is gone, 1 and 2
    // remain. Naming by position would make an address in a player's older playlist lead to other
    // bytes.
    EXPECT_EQ(test_support::playlistURIs(secondPlaylist),
              (std::vector<std::string>{"/l/seg_v0_1.m4s", "/l/seg_v0_2.m4s"}));
    EXPECT_EQ(await(session->proxiedSegment("v0", 2)), third);
    EXPECT_EQ(sentenceOf([&] { await(session->proxiedSegment("v0", 0)); }), "No such playlist.");

    // The event ends: the same two references, now named by position, so number 1 is the third.
    ended = true;
    clock = clock.load() + 3;
    EXPECT_EQ(test_support::playlistURIs(await(session->trackPlaylist("v0", true, "/l/"))),
              (std::vector<std::string>{"/l/seg_v0_0.m4s", "/l/seg_v0_1.m4s"}));
    EXPECT_TRUE(await(session->proxiedSegment("v0", 1)) == third) << "number 1 is the third reference's bytes";
}

TEST_F(DASHRelayTest, OpeningsThatCannotWorkFailEveryWaiterAndLeaveNoTrace) {
    const std::string ffmpegSentence =
        "The companion's ffmpeg didn't start, so it can't read DASH. Install Velmora Companion again, or choose an "
        "ffmpeg folder in Settings \u2192 Transcoding.";
    test_support::serveFolder(origin, "/show/", test_support::ladderStream());
    auto registry = makeRegistry(false);
    EXPECT_EQ(sentenceOf([&] { await(registry->sessionForURL(origin.url("/show/manifest.mpd"))); }), ffmpegSentence);
    // The tools are checked before the network is used, so an opening that can't work costs no
    // request.
    EXPECT_EQ(origin.totalRequests(), 0);

    await(registry->setTools(test_support::systemTools()));
    origin.failEverything(404);
    origin.delay("/show/manifest.mpd", std::chrono::milliseconds(200));
    const std::string url = origin.url("/show/manifest.mpd");
    auto first = asio::co_spawn(pool, registry->sessionForURL(url), asio::use_future);
    // Joins the opening already under way. A shared failure has to reach both callers, or the
    // second would wait for a result that never comes.
    auto second = asio::co_spawn(pool, registry->sessionForURL(url), asio::use_future);
    EXPECT_EQ(sentenceOf([&] { first.get(); }), "The server answered HTTP 404 for manifest.mpd.");
    EXPECT_EQ(sentenceOf([&] { second.get(); }), "The server answered HTTP 404 for manifest.mpd.");
    EXPECT_EQ(origin.requests("/show/manifest.mpd"), 1);
    // A failed opening leaves nothing in the registry, on disk or under its id. The stream can
    // therefore be tried again at once, as the next successful call shows with the second request.
    EXPECT_TRUE(await(registry->known()).empty());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "dash-streams.json"));
    EXPECT_EQ(await(registry->sessionForID(dashSessionID(url))), nullptr);

    origin.failEverything(std::nullopt);
    EXPECT_TRUE(await(registry->sessionForURL(url)));
    EXPECT_EQ(origin.requests("/show/manifest.mpd"), 2);

    EXPECT_EQ(sentenceOf([&] { await(registry->sessionForURL("file:///etc/passwd")); }),
              "The companion fetches DASH streams over HTTP and HTTPS only.");
    // 17 << 20 bytes is 17 MiB, one more than the limit in the message. The size alone must stop
    // it, before the contents are judged.
    origin.serve("/big.mpd", std::string(17 << 20, ' '));
    EXPECT_EQ(sentenceOf([&] { await(registry->sessionForURL(origin.url("/big.mpd"))); }),
              "The DASH manifest is larger than 16 MiB.");
    // Another address is another stream, even by one letter's case.
    EXPECT_NE(dashSessionID(url), dashSessionID(origin.url("/Show/manifest.mpd")));
}

TEST_F(DASHRelayTest, AnUnreadableRegistryIsKeptAsideAndGoodEntriesStay) {
    const auto file = folder.path() / "dash-streams.json";
    test_support::serveFolder(origin, "/show/", test_support::ladderStream());
    const std::string url = origin.url("/show/manifest.mpd");
    // The first entry is good, the second has a number where an address belongs. One bad entry
    // must not cost the user the good one, but the file as found is still copied aside.
    folder.write("dash-streams.json", "{\"" + dashSessionID(url) + "\":\"" + url + "\",\"dbad\":7}");
    {
        auto registry = makeRegistry();
        EXPECT_EQ(await(registry->known()).size(), 1u);
        EXPECT_TRUE(await(registry->sessionForID(dashSessionID(url))));
        EXPECT_EQ(unreadableCopies(file).size(), 1u);
    }
    folder.write("dash-streams.json", "[not json");
    // This time nothing can be parsed. The registry starts empty, and the old text survives in a
    // second copy next to the first.
    auto registry = makeRegistry();
    EXPECT_TRUE(await(registry->known()).empty());
    EXPECT_EQ(test_support::newestUnreadableCopyText(file), "[not json");
    EXPECT_EQ(unreadableCopies(file).size(), 2u);
    EXPECT_TRUE(await(registry->sessionForURL(url)));
    // The next stream to open writes a new file, with that stream alone in it.
    EXPECT_EQ(nlohmann::json::parse(fileBytes(file)), nlohmann::json({{dashSessionID(url), url}}));
}

TEST_F(DASHRelayTest, ProbeFilesNeverStay) {
    test_support::serveFolder(origin, "/show/", test_support::ladderStream());
    // Separate from the fixture's folder, which receives dash-streams.json, so that the check at
    // the end can ask for a completely empty folder.
    test_support::TemporaryFolder temporary;
    ::setenv("TMPDIR", temporary.path().c_str(), 1);
    auto working = makeRegistry();
    EXPECT_EQ(open(*working, "/show/manifest.mpd")->relayPlan().kind, DASHPlan::Kind::passthrough);
    // One program starts and fails, the other can't be started at all. Both must lead to a
    // refusing plan and not an exception, and both must clean up after themselves.
    for (const char* failing : {"/bin/false", "/nonexistent/ffprobe"}) {
        // With nullopt in place of a path the registry has no file, so the entry from the working
        // round plays no part.
        DASHSessions registry(pool.get_executor(), std::nullopt, fetcher);
        auto tools = test_support::systemTools();
        tools.ffprobe = failing;
        await(registry.setTools(tools));
        const auto session = std::dynamic_pointer_cast<DASHRelaySession>(
            await(registry.sessionForURL(origin.url("/show/manifest.mpd"))));
        EXPECT_EQ(session->relayPlan().kind, DASHPlan::Kind::refuse) << failing;
    }
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
    ::unsetenv("TMPDIR");
}

// The port of a test origin, as the program's own port is known to the relay.
std::uint16_t portOf(const DASHOrigin& origin) {
    // An empty path leaves the port as the last thing after a colon: a URL ending in ":40123"
    // gives 40123.
    const std::string url = origin.url("");
    return static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
}

TEST_F(DASHRelayTest, AManifestInAShareReachesTheSharesButNoOtherServiceOnThisComputer) {
    // The origin stands for this program's share routes; `other` for a service on loopback.
    fetcher.ownPorts = [port = portOf(origin)] { return std::vector<std::uint16_t>{port}; };
    DASHOrigin other;
    const auto stream = test_support::singleFileStream();
    test_support::serveFolder(origin, "/share/", stream);
    test_support::serveFolder(other, "/share/", stream);
    const std::string mpd = fileBytes(stream / "manifest.mpd");
    auto pointedAt = [&](const std::string& media) {
        return std::regex_replace(mpd, std::regex("manifest-stream0\\.mp4"), media);
    };
    // Two manifests from a share that lead astray: one to another port on loopback, the other to
    // this program's own port but to a relay path outside the shares.
    origin.serve("/share/elsewhere.mpd", pointedAt(other.url("/share/manifest-stream0.mp4")));
    origin.serve("/share/inner.mpd", pointedAt(origin.url("/dash/d1/seg_v0_0.m4s")));
    auto registry = makeRegistry();

    const auto own = open(*registry, "/share/manifest.mpd");
    ASSERT_EQ(own->relayPlan().kind, DASHPlan::Kind::passthrough) << own->relayPlan().text;
    EXPECT_FALSE(await(own->proxiedSegment("v0", 0)).empty());

    const std::string sentence = "This stream points to an address on this computer or network that it may not use.";
    for (const char* path : {"/share/elsewhere.mpd", "/share/inner.mpd"}) {
        SCOPED_TRACE(path);
        const auto refused = open(*registry, path);
        // The plan says why, instead of blaming the codec.
        EXPECT_EQ(refused->relayPlan().kind, DASHPlan::Kind::refuse);
        EXPECT_NE(refused->relayPlan().text.find(sentence), std::string::npos) << refused->relayPlan().text;
    }
    // The refusal comes before any connection is made, so neither target has seen a request.
    EXPECT_EQ(other.totalRequests(), 0);
    EXPECT_EQ(origin.requests("/dash/d1/seg_v0_0.m4s"), 0);

    // From loopback itself, a manifest may lead to loopback.
    fetcher.ownPorts = {};
    // The clock hasn't moved, yet the address refused above is judged afresh: a refusal lives in
    // the registry that made it.
    auto fromLoopback = makeRegistry();
    EXPECT_EQ(open(*fromLoopback, "/share/elsewhere.mpd")->relayPlan().kind, DASHPlan::Kind::passthrough);
    EXPECT_GT(other.totalRequests(), 0);
}

TEST_F(DASHRelayTest, ARefusedStreamIsReadAgainAfterHalfAMinuteOrOnceItsShareFileChanged) {
    const auto stream = test_support::singleFileStream();
    test_support::serveFolder(origin, "/share/", stream);
    const std::string good = fileBytes(stream / "manifest.mpd");
    // A segment that cannot be had at the time: the plan refuses the stream.
    const std::string broken =
        std::regex_replace(good, std::regex("manifest-stream0\\.mp4"), "missing.mp4");
    origin.serve("/share/manifest.mpd", broken);
    const std::string url = origin.url("/share/manifest.mpd");
    for (const bool share : {false, true}) {
        SCOPED_TRACE(share ? "in a share" : "elsewhere");
        // An empty port list makes the same origin count as a foreign server; with its port
        // listed, it counts as this program's own share.
        fetcher.ownPorts = [share, port = portOf(origin)] {
            return share ? std::vector<std::uint16_t>{port} : std::vector<std::uint16_t>{};
        };
        origin.serve("/share/manifest.mpd", broken);
        // Each round gets a new registry, so a session from the round before can't answer for this
        // one.
        auto registry = makeRegistry();
        const auto refused = open(*registry, "/share/manifest.mpd");
        ASSERT_EQ(refused->relayPlan().kind, DASHPlan::Kind::refuse);
        // Unchanged and within the time, the refusal stands.
        clock = clock + 10;
        // The same session object is expected by address and by id, so asking again didn't build a
        // new plan.
        EXPECT_EQ(await(registry->sessionForURL(url)), refused);
        EXPECT_EQ(await(registry->sessionForID(refused->id())), refused);

        origin.serve("/share/manifest.mpd", good);
        const auto next = open(*registry, "/share/manifest.mpd");
        if (share) {
            // The file changed: read again at once.
            EXPECT_NE(next, refused);
            EXPECT_EQ(next->relayPlan().kind, DASHPlan::Kind::passthrough);
        } else {
            // Another origin's manifest is not read again before the time is up.
            EXPECT_EQ(next, refused);
            // Uses the registry's own constant, so the test still holds if the time is changed.
            // With the 10 seconds from above, the refusal is now past its term.
            clock = clock + DASHSessions::refusalMemory;
            const auto later = open(*registry, "/share/manifest.mpd");
            EXPECT_NE(later, refused);
            EXPECT_EQ(later->relayPlan().kind, DASHPlan::Kind::passthrough);
        }
        // A stream that plays is kept.
        const auto kept = open(*registry, "/share/manifest.mpd");
        // An hour is far beyond the time a refusal is kept, which shows that the limit applies to
        // refused streams and not to playing ones.
        clock = clock + 3600;
        EXPECT_EQ(open(*registry, "/share/manifest.mpd"), kept);
        EXPECT_EQ(await(registry->sessionForID(kept->id())), kept) << "by its id, as segment requests find it";
    }
}

TEST(DASHRelayNames, PeriodIDsSurviveOneDecoding) {
    // Each reserved character is escaped, then its percent sign once more: "50%" becomes 50%25 and
    // then 50%2525. Underscores stay as they are, and other characters go by their UTF-8 bytes, so
    // "é" gives two escapes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0", "0"},     {"p/1", "p%252F1"}, {"a b", "a%2520b"}, {"50%", "50%2525"}, {"x?y#z;", "x%253Fy%2523z%253B"},
        {"p_1", "p_1"}, {"é", "%25C3%25A9"}};
    for (const auto& [id, name] : cases) {
        EXPECT_EQ(escapedPeriodID(id), name);
        // The test's decoding stands for the router's; periodIDFromName undoes the layer that is
        // left. For "p%252F1" the steps are "p%2F1" and then "p/1".
        EXPECT_EQ(periodIDFromName(test_support::percentDecoded(name)), id);
    }
}

}  // namespace
}  // namespace velmora
