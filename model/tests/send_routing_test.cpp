// Routing over the real probe cache, share registry, sent files, transcoder and DASH
// relay, with the real server on 127.0.0.1 answering the addresses made.
#include "model/send_routing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "media/media_summary.h"
#include "testing/send_services.h"
#include "tv/tv_client.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test_support::SendClips;
using test_support::SendServices;

// A title gets " (HLS)" only when its playlist would look like a file the session itself writes.
// "v" and "src" collide as they stand; a, s, t and v collide once digits follow, and s also with a
// sign before the digits, as in "s-3". Near misses keep their plain name: "a+" has no digits,
// "Src" differs in case, and the twenty-digit s name is left alone as well.
TEST(SendRouting, PlaylistNamesStepAsideFromTheSessionsOwnFiles) {
    const struct {
        std::string title;
        std::string name;
    } cases[] = {
        {"Movie", "Movie.m3u8"},
        {"v", "v (HLS).m3u8"},
        {"src", "src (HLS).m3u8"},
        {"a2", "a2 (HLS).m3u8"},
        {"s3", "s3 (HLS).m3u8"},
        {"s-3", "s-3 (HLS).m3u8"},
        {"s+4", "s+4 (HLS).m3u8"},
        {"t12", "t12 (HLS).m3u8"},
        {"v7", "v7 (HLS).m3u8"},
        {"s", "s.m3u8"},
        {"sa", "sa.m3u8"},
        {"Video", "Video.m3u8"},
        {"a", "a.m3u8"},
        {"Src", "Src.m3u8"},
        {"t", "t.m3u8"},
        {"a+", "a+.m3u8"},
        {"s99999999999999999999", "s99999999999999999999.m3u8"},
    };
    for (const auto& row : cases) EXPECT_EQ(hlsPlaylistName(row.title), row.name) << row.title;
}

// Escaping works on bytes, not characters: the two bytes of é become %C3%A9, and a lone 0xFF
// becomes %FF. A slash inside a piece must turn into %2F or the piece would split into two path
// segments, and a percent sign must turn into %25 or decoding would not give the name back.
TEST(SendRouting, PathPiecesEncodeEveryByteOutsideTheKeptSet) {
    const struct {
        std::string piece;
        std::string encoded;
    } cases[] = {
        {"New Releases", "New%20Releases"},
        {"a#b?c;d%e", "a%23b%3Fc%3Bd%25e"},
        {"a/b", "a%2Fb"},
        {"caf\xc3\xa9", "caf%C3%A9"},
        {"bad\xff.mkv", "bad%FF.mkv"},  // no UTF-8: still an address
        {"!$&'()*+,-.:=@_~", "!$&'()*+,-.:=@_~"},
        {"[x]{y}\"<>|^`\\", "%5Bx%5D%7By%7D%22%3C%3E%7C%5E%60%5C"},
    };
    for (const auto& row : cases) EXPECT_EQ(encodedPathComponent(row.piece), row.encoded) << row.piece;
}

// The numeric address wins even when a host name is known. Without it the host name gets ".local"
// appended, and with neither the result falls back to localhost.
TEST(SendRouting, BaseAddressPrefersTheAddressTowardTheTVThenTheHostName) {
    EXPECT_EQ(baseAddress("192.168.1.20", "studio", 8790), "http://192.168.1.20:8790");
    EXPECT_EQ(baseAddress(std::nullopt, "studio", 8790), "http://studio.local:8790");
    EXPECT_EQ(baseAddress(std::nullopt, std::nullopt, 8790), "http://localhost:8790");
}

// Only the last extension is dropped, so "Movie.Night.mkv" keeps its inner dot. Generic stems such
// as index and master, in either case, say nothing about the film, so the parent folder names it
// instead; "Trip.mpd" has a telling stem and keeps it. Titles must be valid UTF-8, so the stray
// 0xFF byte comes out as U+FFFD, and %20 in a link is decoded to a space.
TEST(SendRouting, TitlesComeFromTheFileNameOrTheStreamTitle) {
    const struct {
        std::string source;
        std::string title;
    } cases[] = {
        {"/films/Movie.Night.mkv", "Movie.Night"},        {"/films/Holiday/index.m3u8", "Holiday"},
        {"/films/Holiday/Master.M3U", "Holiday"},         {"/films/Holiday/Trip.mpd", "Trip"},
        {"/films/No Extension", "No Extension"},          {"/films/bad\xff.mkv", "bad\xef\xbf\xbd"},
        {"https://cdn.example/show/master.m3u8", "show"}, {"https://cdn.example/Big%20Film.mp4", "Big Film"},
    };
    for (const auto& row : cases) EXPECT_EQ(sendTitle(*SendSource::parse(row.source)), row.title) << row.source;
}

// Percent escapes are decoded for file URLs, while a web link keeps its text unchanged.
TEST(SendRouting, SourcesAreAbsolutePathsFileURLsOrWebLinks) {
    EXPECT_EQ(SendSource::parse("/a/b c.mkv")->path(), fs::path("/a/b c.mkv"));
    EXPECT_EQ(SendSource::parse("file:///a/b%20c.mkv")->path(), fs::path("/a/b c.mkv"));
    EXPECT_EQ(SendSource::parse("https://cdn.example/x.mp4")->text(), "https://cdn.example/x.mp4");
    // One refusal for each rule: no leading slash, an unsupported scheme, a web link with an empty
    // host, empty text, and a file URL whose path isn't absolute.
    for (const char* refused : {"relative/x.mkv", "ftp://host/x.mkv", "https:///x.mp4", "", "file:relative"})
        EXPECT_FALSE(SendSource::parse(refused)) << refused;
}

// The test is for the folder itself, not for what contains it: a trailing slash still counts as
// home, but "/home", the parent, passes. The root is refused even when no home folder is known.
TEST(SendRouting, OnlyTheRootAndTheHomeFolderAreTooWideToShareWhole) {
    EXPECT_TRUE(isTooWideToShare("/", std::nullopt));
    EXPECT_TRUE(isTooWideToShare("/home/ann", fs::path("/home/ann")));
    EXPECT_TRUE(isTooWideToShare("/home/ann/", fs::path("/home/ann")));
    EXPECT_FALSE(isTooWideToShare("/home/ann/Holiday", fs::path("/home/ann")));
    EXPECT_FALSE(isTooWideToShare("/home", fs::path("/home/ann")));
}

// GoogleTest builds a new fixture for each test, so shares, tokens, probes and sessions start out
// empty and the counts checked below belong to one test alone. Tests put files under films or
// outside, call route or failure, then fetch the resulting address through get.
class SendRoutingServices : public ::testing::Test {
protected:
    // Must stay the first member: films and outside are initialised from its folder, and members
    // are built in declaration order.
    SendServices services;
    const fs::path films = services.folder.path() / "Films";
    // Not registered as a share, so a file placed here can only be served through a token.
    const fs::path outside = services.folder.path() / "Elsewhere";

    SendRoutingServices() {
        services.share("Films", films);
        fs::create_directories(outside);
    }

    // The parent folders are created first because copy_file doesn't make them. The destination is
    // returned so a test can route it directly.
    fs::path copyClip(const fs::path& clip, const fs::path& to) {
        fs::create_directories(to.parent_path());
        fs::copy_file(clip, to, fs::copy_options::overwrite_existing);
        return to;
    }
    // The source has to be one that SendSource accepts, since the parsed optional is dereferenced
    // without a check. Leaving out the title takes the one sendTitle derives, which ends up in
    // playlist names.
    RoutedSource route(const std::string& source, std::optional<std::string> title = std::nullopt) {
        const SendSource parsed = *SendSource::parse(source);
        return services.await(routeFor(services.environment(), parsed, title.value_or(sendTitle(parsed)),
                                       services.base(), *services.port));
    }
    // The sentence routing fails with.
    std::string failure(const std::string& source) {
        try {
            route(source);
        } catch (const std::exception& error) {
            return error.what();
        }
        // A visible marker, so a route that unexpectedly succeeds shows up as a mismatch with the
        // expected sentence.
        return "(routed)";
    }
    FetchResponse get(const std::string& url) {
        FetchRequest request;
        request.url = url;
        // Keeps a proxy configured on the machine from coming between the test and the local
        // server.
        request.noProxy = true;
        return services.await(services.web.fetch(std::move(request)));
    }
    // The text a direct route is expected to carry as its label. The outcome is dereferenced, so
    // the file must be one the probe returns an outcome for.
    std::string verdictText(const fs::path& file) {
        return services.await(services.probes.probeOutcome(file))->verdict.text;
    }
};

TEST_F(SendRoutingServices, FilesAreServedUnderTheirShareOrATokenOfTheirOwn) {
    // Both files are copies of one clip, so a single verdict sentence and a single file size hold
    // for the two routes.
    const fs::path shared = copyClip(SendClips::shared().direct, films / "New Releases" / "Movie.mp4");
    const fs::path alone = copyClip(SendClips::shared().direct, outside / "Movie.mp4");
    const std::string sentence = verdictText(shared);
    // An empty sentence would let the label comparisons below pass without proving anything.
    ASSERT_FALSE(sentence.empty());

    const RoutedSource underShare = route(shared.string());
    EXPECT_EQ(underShare,
              (RoutedSource{SendRoute::direct(sentence), services.base() + "/Films/New%20Releases/Movie.mp4"}));
    const RoutedSource underToken = route(alone.string());
    // Registering the file again after routing must give the same token; a fresh one for each call
    // would make the expected address differ from the routed one.
    const std::string token = services.await(services.sent.registerSentFile(alone));
    EXPECT_EQ(underToken, (RoutedSource{SendRoute::direct(sentence), services.base() + "/s/" + token + "/Movie.mp4"}));
    for (const auto& address : {underShare.address, underToken.address}) {
        const FetchResponse answer = get(address);
        EXPECT_EQ(answer.status, 200) << address;
        EXPECT_EQ(answer.body.size(), fs::file_size(shared)) << address;
    }
}

TEST_F(SendRoutingServices, NamesThatNeedEscapesStillFormAnAddress) {
    const struct {
        std::string name;
        std::string encoded;
        bool served;  // the server answers only paths that are UTF-8 text
    } cases[] = {
        {"a#b?c;d%e.m3u8", "a%23b%3Fc%3Bd%25e.m3u8", true},
        {"caf\xc3\xa9 1.m3u8", "caf%C3%A9%201.m3u8", true},
        {"bad\xff.m3u8", "bad%FF.m3u8", false},
    };
    for (const auto& row : cases) {
        const fs::path file = outside / "Lists" / row.name;
        fs::create_directories(file.parent_path());
        // The stream is a temporary, closed at the end of the statement, so the content is on disk
        // before routing reads it.
        std::ofstream(file) << "#EXTM3U\n";
        const RoutedSource routed = route(file.string());
        // A playlist is registered with its folder, unlike the single video above, so the token
        // stands for "Lists" and the file name follows it.
        const std::string token = services.await(services.sent.registerSentFolder(file));
        EXPECT_EQ(routed.address, services.base() + "/s/" + token + "/" + row.encoded);
        if (row.served) {
            EXPECT_EQ(get(routed.address).body, "#EXTM3U\n") << routed.address;
        }
    }
}

TEST_F(SendRoutingServices, APlaylistOutsideTheSharesBringsItsFolderAlong) {
    const fs::path playlist = outside / "Holiday" / "index.m3u8";
    fs::create_directories(playlist.parent_path());
    // The segment is named relative to the playlist, so a player resolves it to /s/token/seg0.ts.
    // That only works if the token covers the whole folder, which the last check fetches.
    std::ofstream(playlist) << "#EXTM3U\n#EXTINF:2,\nseg0.ts\n#EXT-X-ENDLIST\n";
    std::ofstream(playlist.parent_path() / "seg0.ts") << "segment bytes";

    const RoutedSource routed = route(playlist.string());
    const std::string token = services.await(services.sent.registerSentFolder(playlist));
    EXPECT_EQ(routed, (RoutedSource{SendRoute::direct("HLS"), services.base() + "/s/" + token + "/index.m3u8"}));
    EXPECT_EQ(get(services.base() + "/s/" + token + "/seg0.ts").body, "segment bytes");
}

TEST_F(SendRoutingServices, AnUnreadableFileIsSentWithItsSummary) {
    const fs::path file = outside / "Broken.mkv";
    std::ofstream(file) << "not a video at all";
    const RoutedSource routed = route(file.string());
    // Text in an .mkv yields no streams, so the label equals the summary of a default MediaInfo.
    // Such a file is still routed as direct rather than refused.
    EXPECT_EQ(routed.route, SendRoute::direct(mediaSummaryLine(MediaInfo{})));
    EXPECT_EQ(routed.route.label, "No streams");
    EXPECT_TRUE(routed.address.ends_with("/Broken.mkv")) << routed.address;
}

TEST_F(SendRoutingServices, ATranscodeLeavesOnePrewarmedSessionWhosePlaylistIsServed) {
    const fs::path clip = copyClip(SendClips::shared().transcode, films / "Old Tape.mkv");
    const RoutedSource routed = route(clip.string());
    ASSERT_EQ(routed.route.which, SendRoute::Case::transcode);
    EXPECT_EQ(routed.route.from, mediaSummaryLine(services.await(services.probes.probeOutcome(clip))->info));
    EXPECT_EQ(routed.route.to, "H.264");
    EXPECT_EQ(routed.address, services.base() + "/hls/" + routed.route.session + "/Old%20Tape.m3u8");

    const auto snapshots = services.await(services.transcoder.transcodeSnapshots());
    // Fatal on purpose: the lines below index the first snapshot.
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].id, routed.route.session);
    EXPECT_NE(snapshots[0].state, TranscodeSnapshot::State::idle) << "prewarmed: ffmpeg runs or ran";

    const FetchResponse playlist = get(routed.address);
    EXPECT_EQ(playlist.status, 200);
    EXPECT_TRUE(playlist.body.starts_with("#EXTM3U")) << playlist.body;
    // The same source again finds the same session.
    EXPECT_EQ(route(clip.string()).route.session, routed.route.session);
    // Still one, so routing the same source twice reuses the session and starts no second
    // transcode.
    EXPECT_EQ(services.await(services.transcoder.transcodeSnapshots()).size(), 1u);
}

TEST_F(SendRoutingServices, RefusalsComeBeforeAnythingIsRegistered) {
    const char* home = std::getenv("HOME");
    // Copied into a string because the pointer from getenv may no longer be valid after setenv.
    const std::string savedHome = home ? home : "";
    const fs::path homeFolder = services.folder.path() / "home";
    fs::create_directories(homeFolder);
    std::ofstream(homeFolder / "list.m3u8") << "#EXTM3U\n";
    ::setenv("HOME", homeFolder.c_str(), 1);

    // These checks are EXPECT, which carries on after a mismatch, so the line restoring HOME still
    // runs and later tests don't inherit the temporary folder.
    EXPECT_EQ(failure((outside / "Gone.mkv").string()), "This file isn't there any more.");
    EXPECT_EQ(failure((outside / "Gone.m3u8").string()), "This file isn't there any more.");
    // Sending a playlist would share its whole folder, which here is the home folder that
    // isTooWideToShare rules out.
    EXPECT_EQ(failure((homeFolder / "list.m3u8").string()),
              "Put this playlist in a folder of its own, or share its folder.");
    ::setenv("HOME", savedHome.c_str(), 1);
    // No sent file and no probe entry remains, so a refused source leaves nothing behind to clean
    // up.
    EXPECT_TRUE(services.await(services.sent.files()).empty());
    EXPECT_TRUE(services.await(services.probes.storedEntries()).empty());
}

TEST_F(SendRoutingServices, FailuresTravelAsRefusalsWithTheirSentence) {
    try {
        route((outside / "Gone.mkv").string());
        // FAIL records the failure and returns without throwing, so the handler below sees only
        // what route threw.
        FAIL() << "routed";
    } catch (const TVClientFailure& failure) {
        EXPECT_EQ(failure.kind(), TVClientFailure::Kind::refused);
    }
}

TEST_F(SendRoutingServices, WithoutFFprobeAFileFailsAndALinkGoesToTheTVAsItIs) {
    copyClip(SendClips::shared().direct, films / "Clip.mp4");
    // Takes the probing tools away after the services are up, so both routes below run without
    // ffprobe.
    services.await(services.probes.setTools(std::nullopt));
    EXPECT_EQ(failure((films / "Clip.mp4").string()),
              "The companion's ffmpeg didn't start, so it can't read videos. Install Velmora Companion again, or "
              "choose an ffmpeg folder in Settings \u2192 Transcoding.");
    // The link leads to the same clip as the path above, so the differing results come from the
    // kind of source alone: a file must be probed, a link can be passed on unchanged.
    const std::string link = services.base() + "/Films/Clip.mp4";
    EXPECT_EQ(route(link), (RoutedSource{SendRoute::direct("Link"), link}));
}

// The test server's own share plays the part of the web host, so each link can be read without
// leaving the machine.
TEST_F(SendRoutingServices, LinksArePlayedByTheTVUnlessTheyNeedTheRelayOrATranscode) {
    copyClip(SendClips::shared().direct, films / "Clip.mp4");
    copyClip(SendClips::shared().transcode, films / "Tape.mkv");
    std::ofstream(films / "live") << "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
    const std::string base = services.base();

    // No show.m3u8 is written in this test, so the name alone settles the HLS route. The file
    // "live" has no extension and needs its content looked at.
    EXPECT_EQ(route(base + "/Films/show.m3u8"), (RoutedSource{SendRoute::direct("HLS"), base + "/Films/show.m3u8"}));
    EXPECT_EQ(route(base + "/Films/live"), (RoutedSource{SendRoute::direct("HLS"), base + "/Films/live"}))
        << "classified by its first bytes";
    EXPECT_EQ(route(base + "/Films/Clip.mp4"),
              (RoutedSource{SendRoute::direct(verdictText(films / "Clip.mp4")), base + "/Films/Clip.mp4"}));

    const RoutedSource transcoded = route(base + "/Films/Tape.mkv");
    ASSERT_EQ(transcoded.route.which, SendRoute::Case::transcode);
    EXPECT_EQ(transcoded.address, base + "/hls/" + transcoded.route.session + "/Tape.m3u8");
    // The registry maps a session to the input it reads. For a link that is the address itself,
    // not the path of the file behind it.
    const auto registry = services.await(services.transcoder.registry());
    EXPECT_EQ(registry.at(transcoded.route.session), base + "/Films/Tape.mkv") << "the transcoder reads the link";
}

// A DASH stream of H.264 that the TV takes as it is, made once.
const fs::path& passthroughStream() {
    static const test_support::TemporaryFolder folder;
    // A static initialiser runs once per process, so the encode is paid for by the first caller.
    // The folder is declared before it and so exists when the clip is written.
    static const bool made = [] {
        // At 25 frames a second, a keyframe every 50 frames falls every 2 seconds, matching the
        // segment length, so the 4 second clip cuts cleanly into two segments.
        test_support::makeClip(
            folder.path() / "manifest.mpd",
            {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=4", "-c:v", "libx264", "-preset", "ultrafast",
             "-g", "50", "-pix_fmt", "yuv420p", "-f", "dash", "-seg_duration", "2"});
        return true;
    }();
    (void)made;
    return folder.path();
}

TEST_F(SendRoutingServices, ADASHManifestIsRelayedUnderItsOwnPlaylistName) {
    // Copied into the share so the manifest has an address the relay can read.
    fs::copy(passthroughStream(), films / "Trip", fs::copy_options::recursive);
    const std::string base = services.base();
    const std::string manifestAddress = base + "/Films/Trip/manifest.mpd";

    // The title "v" is passed to force the name that steps aside. In the address its space becomes
    // %20 while the parentheses stay. The session id derives from the manifest's share address,
    // although the source here is a local path.
    const RoutedSource local = route((films / "Trip" / "manifest.mpd").string(), "v");
    const std::string id = dashSessionID(manifestAddress);
    ASSERT_EQ(local.route.which, SendRoute::Case::stream) << local.route.label;
    EXPECT_FALSE(local.route.label.empty());
    EXPECT_EQ(local.address, base + "/dash/" + id + "/v%20(HLS).m3u8");
    EXPECT_TRUE(get(local.address).body.starts_with("#EXTM3U"));

    // With no title given, the generic "manifest" stem gives way to the folder name, "Trip". The
    // id is unchanged, so one session answers under two playlist names.
    const RoutedSource link = route(manifestAddress);
    EXPECT_EQ(link.address, base + "/dash/" + id + "/Trip.m3u8") << "the same session";
    EXPECT_EQ(services.await(services.streams.known()).size(), 1u);
}

TEST_F(SendRoutingServices, ADASHStreamTheTVCantTakeIsTranscodedFromTheRelaysOwnPlaylist) {
    const fs::path stream = films / "Studio";
    fs::create_directories(stream);
    // Differs from the passthrough stream only in its pixel format, yuv444p instead of yuv420p,
    // which is what turns the route from relaying into transcoding.
    test_support::makeClip(stream / "manifest.mpd", {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=4",
                                                     "-c:v", "libx264", "-preset", "ultrafast", "-g", "50", "-pix_fmt",
                                                     "yuv444p", "-f", "dash", "-seg_duration", "2"});
    const std::string manifest = services.base() + "/Films/Studio/manifest.mpd";
    const RoutedSource routed = route(manifest);
    ASSERT_EQ(routed.route.which, SendRoute::Case::transcode) << routed.route.label;
    EXPECT_EQ(routed.address, services.base() + "/hls/" + routed.route.session + "/Studio.m3u8");
    // The transcoder reads through the relay over loopback, not from the manifest. Its input is
    // "src.m3u8", one of the names that hlsPlaylistName keeps titles away from.
    const std::string relayPlaylist =
        "http://127.0.0.1:" + std::to_string(*services.port) + "/dash/" + dashSessionID(manifest) + "/src.m3u8";
    EXPECT_EQ(services.await(services.transcoder.registry()).at(routed.route.session), relayPlaylist);
    EXPECT_TRUE(get(routed.address).body.starts_with("#EXTM3U"));
}

TEST_F(SendRoutingServices, ADASHPlanThatRefusesFailsWithItsReason) {
    fs::create_directories(films / "Web");
    // The manifest alone is enough: v.webm is not created, so the refusal comes from what the
    // manifest declares, before any media is needed.
    std::ofstream(films / "Web" / "manifest.mpd")
        << R"(<?xml version="1.0"?><MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" )"
           R"(mediaPresentationDuration="PT4S" profiles="urn:mpeg:dash:profile:isoff-on-demand:2011"><Period>)"
           R"(<AdaptationSet mimeType="video/webm" contentType="video"><Representation id="v" codecs="vp9" )"
           R"(bandwidth="100000" width="320" height="180"><BaseURL>v.webm</BaseURL></Representation>)"
           R"(</AdaptationSet></Period></MPD>)";
    EXPECT_EQ(failure(services.base() + "/Films/Web/manifest.mpd"), "WebM DASH isn't supported.");
}

}  // namespace
}  // namespace velmora
