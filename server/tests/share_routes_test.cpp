/*
 * Tests the share routes by calling routeShares directly, without a socket. The fixture owns the
 * registry, a probe cache and doubles for transcoding and streams; share() publishes a folder,
 * route() turns a path into a request, and answer() and jsonListing() unwrap the result. A result
 * is either a finished RouteAnswer or a ServeSharedFile naming the file to send. Tests write small
 * files whose text, such as "direct" or "transcode", stands for what a probe would find, then
 * check listings, redirects, refusals and generated playlists.
 */
#include "server/share_routes.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "base/log.h"
#include "server/share_registry.h"
#include "testing/fake_services.h"
#include "testing/files.h"
#include "testing/share_test_support.h"

namespace velmora {
namespace {

using test_support::readText;
using test_support::TemporaryFolder;

// Sets access and modification time alike. The date is read as UTC through timegm, so the result
// does not depend on the machine's time zone. A failed assertion leaves only this helper, and the
// calling test goes on.
void setModified(const std::filesystem::path& path, const std::string& isoDate) {
    std::tm fields{};
    ASSERT_NE(strptime(isoDate.c_str(), "%Y-%m-%dT%H:%M:%SZ", &fields), nullptr) << isoDate;
    const timespec time{timegm(&fields), 0};
    const timespec times[2] = {time, time};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Returns the first header with exactly this spelling; case is not folded.
std::optional<std::string> header(const RouteAnswer& answer, const std::string& name) {
    for (const auto& [key, value] : answer.headers)
        if (key == name) return value;
    return std::nullopt;
}

class ShareRoutes : public ::testing::Test {
protected:
    // The probe cache is given tools before any test runs. No film is really decoded here, so
    // /bin/true will do as the path of both programs.
    ShareRoutes() : registry(io.get_executor()), probes(test_support::makeContentProbeCache(io.get_executor())) {
        test_support::runAwaitable(io, probes->setTools(FFmpegTools{"/bin/true", "/bin/true", "test", {}}));
        // Sessions answer with where the playlist's first entry points.
        transcoder.masterText = [](const std::string& prefix) { return "#EXTM3U\n" + prefix + "v.m3u8\n"; };
        // The title is written into the playlist, so a test can see which one the route passed to
        // the session.
        streams.masterText = [](const std::optional<std::string>& title, const std::string& prefix) {
            return "#EXTM3U\n#TITLE " + title.value_or("") + "\n" + prefix + "v0.m3u8\n";
        };
    }

    // The registry takes the whole list each time, so the fixture keeps the earlier shares and
    // sends them again. The flag covers the entire registry: the value given in the last call
    // holds for the shares added before it too.
    void share(const std::string& name, const std::filesystem::path& path, bool enabled = true) {
        shares.push_back(Share{makeShareID(), name, path.string()});
        test_support::runAwaitable(io, registry.update(shares, enabled));
    }

    // Splits the path at slashes and drops empty pieces, so "/Movies/Kids/" gives Movies and Kids
    // with endsWithSlash set, and "/" gives no components. Nothing is percent-decoded, so tests
    // write spaces and other characters as they are.
    ShareRouteResult route(const std::string& path, bool json = false) {
        ShareRequest request;
        request.wantsJSON = json;
        request.endsWithSlash = path.ends_with('/');
        request.peerAddress = "192.168.1.20";
        std::stringstream pieces(path);
        for (std::string piece; std::getline(pieces, piece, '/');)
            if (!piece.empty()) request.components.push_back(piece);
        ShareRouteServices services{registry,
                                    *probes,
                                    transcoder,
                                    streams,
                                    [] { return std::string("Den <Mac>"); },
                                    [] { return std::uint16_t{8790}; },
                                    [](const std::optional<std::string>& peer) -> std::optional<std::string> {
                                        // Maps the peer set in the request above to this machine's
                                        // address on the same network. The stream test expects
                                        // that address in the manifest URL.
                                        if (peer == "192.168.1.20") return "192.168.1.10";
                                        return std::nullopt;
                                    },
                                    io.get_executor()};
        // Runs the coroutine to its end on the calling thread, so the result is complete on
        // return.
        return test_support::runAwaitable(io, routeShares(std::move(request), std::move(services)));
    }

    // For any other kind of result it records a failure and returns a default answer, so the
    // caller's checks go on without std::get throwing.
    RouteAnswer answer(const std::string& path, bool json = false) {
        auto result = route(path, json);
        EXPECT_TRUE(std::holds_alternative<RouteAnswer>(result)) << path;
        return std::holds_alternative<RouteAnswer>(result) ? std::get<RouteAnswer>(result) : RouteAnswer{};
    }

    nlohmann::json jsonListing(const std::string& path) {
        const RouteAnswer listing = answer(path, true);
        EXPECT_EQ(listing.status, 200u) << listing.body;
        EXPECT_EQ(header(listing, "Content-Type"), "application/json");
        return nlohmann::json::parse(listing.body);
    }

    // Keeps the order of the listing, so a comparison with a vector also checks the sorting.
    static std::vector<std::string> names(const nlohmann::json& listing) {
        std::vector<std::string> result;
        for (const auto& entry : listing) result.push_back(entry.at("name"));
        return result;
    }

    // Declared first because the registry and the probe cache are built from its executor; members
    // are destroyed in reverse order, so it also outlives them.
    asio::io_context io;
    ShareRegistry registry;
    std::unique_ptr<ProbeCache> probes;
    test_support::FakeTranscodeService transcoder;
    test_support::FakeStreamService streams;
    std::vector<Share> shares;
    TemporaryFolder folder;
};

TEST_F(ShareRoutes, NoSharesListsNothingInBothForms) {
    EXPECT_EQ(answer("/", true).body, "[]");
    const RouteAnswer page = answer("/");
    EXPECT_EQ(page.status, 200u);
    EXPECT_EQ(header(page, "Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(header(page, "Cache-Control"), "no-cache");
    // The expected page is a file kept with the test data, so a change to the markup has to be
    // made there as well.
    EXPECT_EQ(page.body, readText(VELMORA_TEST_DATA "/listing/empty.html"));
}

TEST_F(ShareRoutes, RootListsSharesInRegistryOrderWithDates) {
    folder.write("Zeta/a.txt");
    folder.write("Alpha/a.txt");
    // Set after a.txt is written, because creating an entry changes the date of the folder that
    // holds it.
    setModified(folder.path() / "Zeta", "2026-12-15T04:13:15Z");
    share("Zeta", folder.path() / "Zeta");
    share("Alpha", folder.path() / "Alpha");
    // This folder is never created. The share is still listed, without a date, and opening it
    // gives 404.
    share("Gone", folder.path() / "Gone");
    const auto listing = jsonListing("/");
    EXPECT_EQ(names(listing), (std::vector<std::string>{"Zeta", "Alpha", "Gone"}));
    EXPECT_EQ(listing[0].at("mtime"), "Tue, 15 Dec 2026 04:13:15 GMT");
    EXPECT_EQ(listing[0].at("type"), "directory");
    EXPECT_FALSE(listing[0].contains("size"));
    EXPECT_FALSE(listing[2].contains("mtime")) << "a missing folder has no date";
    EXPECT_EQ(answer("/Gone/").status, 404u);
}

// The root and a name that is no share are refused with the same 403, so the flag is checked
// before any lookup and the answer does not reveal which shares exist.
TEST_F(ShareRoutes, SharingOffAnswers403Everywhere) {
    folder.write("film.mkv", "direct");
    share("Movies", folder.path(), false);
    for (const std::string path : {"/", "/Movies/", "/Movies/film.mkv", "/Nope"}) {
        const RouteAnswer refused = answer(path);
        EXPECT_EQ(refused.status, 403u) << path;
        EXPECT_EQ(refused.body, "Folder sharing is off in Velmora Companion.");
        EXPECT_EQ(header(refused, "Content-Type"), "text/plain; charset=utf-8");
    }
}

// A folder asked for without its final slash is sent to the slash form, against which relative
// links in the page resolve. The location is percent-encoded again: the space becomes %20 and the
// semicolon %3B.
TEST_F(ShareRoutes, FoldersRedirectToTheirSlashForm) {
    folder.write("Kids Films/a.txt");
    folder.write("a;b/a.txt");
    share("Movies", folder.path());
    struct Case {
        std::string path;
        std::string location;
    };
    for (const auto& c : std::vector<Case>{{"/Movies", "/Movies/"},
                                           {"/Movies/Kids Films", "/Movies/Kids%20Films/"},
                                           {"/Movies/a;b", "/Movies/a%3Bb/"}}) {
        const RouteAnswer redirect = answer(c.path);
        EXPECT_EQ(redirect.status, 301u) << c.path;
        EXPECT_EQ(header(redirect, "Location"), c.location);
        EXPECT_TRUE(redirect.body.empty());
        // A JSON request must stay one after the redirect, or the client would be given the HTML
        // page.
        EXPECT_EQ(header(answer(c.path, true), "Location"), c.location + "?format=json") << "the query is kept";
    }
}

TEST_F(ShareRoutes, NotFoundAnswers) {
    folder.write("film.mkv", "transcode");
    folder.write(".secret.mkv", "direct");
    share("Movies", folder.path());
    // Share names and the playlist extension are matched by case: film.mkv could be offered as
    // film.m3u8, yet film.M3U8 is not found. The hidden file exists and gets the same answer as a
    // missing one.
    for (const std::string path : {"/Nope/", "/movies/", "/Movies/missing.mkv", "/Movies/missing.m3u8",
                                   "/Movies/film.M3U8", "/Movies/.secret.mkv"}) {
        const RouteAnswer missing = answer(path);
        EXPECT_EQ(missing.status, 404u) << path;
        EXPECT_EQ(missing.body, "Not found.") << path;
    }
}

TEST_F(ShareRoutes, FilesAreServedByTheServer) {
    const auto film = folder.write("Kids/film.mkv", "transcode");
    share("Movies", folder.path());
    const auto result = route("/Movies/Kids/film.mkv");
    // Must hold before std::get below, which throws on the other alternative.
    ASSERT_TRUE(std::holds_alternative<ServeSharedFile>(result));
    EXPECT_EQ(std::get<ServeSharedFile>(result).file, film);
}

TEST_F(ShareRoutes, FolderListingSortsHidesAndNamesSyntheticEntries) {
    folder.write("Season 10/x.txt");
    folder.write("Season 9/x.txt");
    folder.write("zeta/x.txt");
    folder.write("alpha.txt", "hello");
    folder.write("b.mkv", "unreadable");
    folder.write("C.mkv", "no answer");
    folder.write("a10.mp4", "direct");
    folder.write("a2.mp4", "direct");
    folder.write("film.mkv", "transcode");
    folder.write("film.mpd", "<MPD/>");
    folder.write("show.mpd", "<MPD/>");
    folder.write("movie.mkv", "transcode");
    folder.write("movie.m3u8", "#EXTM3U");
    folder.write(".hidden.mkv", "direct");
    folder.write(".cache/x.mkv", "direct");
    // The byte 0xff cannot occur in UTF-8, so this name has no valid JSON text; the file is left
    // out of the listing.
    folder.write(std::string("bad\xff.mkv"), "direct");
    share("Movies", folder.path());

    const auto listing = jsonListing("/Movies/");
    // Folders come first, then files, ignoring case and comparing runs of digits as numbers, so a2
    // precedes a10 and b precedes C. A file that needs a playlist is listed under a made-up name:
    // show.mpd stands alone and becomes show.m3u8. Where that short name is contested the full
    // file name is kept, so film.mkv and film.mpd become film.mkv.m3u8 and film.mpd.m3u8, and
    // movie.mkv becomes movie.mkv.m3u8 beside the real movie.m3u8.
    EXPECT_EQ(names(listing), (std::vector<std::string>{"Season 9", "Season 10", "zeta", "a2.mp4", "a10.mp4",
                                                        "alpha.txt", "b.mkv", "C.mkv", "film.mkv.m3u8", "film.mpd.m3u8",
                                                        "movie.m3u8", "movie.mkv.m3u8", "show.m3u8"}));
    for (const auto& entry : listing) {
        if (entry.at("name") == "show.m3u8") {
            EXPECT_EQ(entry.at("type"), "file");
            // The size is that of the manifest behind the entry: "<MPD/>" is 6 bytes.
            EXPECT_EQ(entry.at("size"), 6);
        }
    }
    // Only a direct video carries its summary line.
    const std::string page = answer("/Movies/").body;
    // The probed direct file has a badge before its link. The two whose probe failed are still
    // marked as videos but go straight to the link, and the real playlist is listed as a plain
    // file.
    EXPECT_NE(page.find("<li class=\"v\"><i class=\"b ok\">Audio only</i><a href=\"a2.mp4\">"), std::string::npos);
    EXPECT_NE(page.find("<li class=\"v\"><a href=\"b.mkv\">"), std::string::npos);
    EXPECT_NE(page.find("<li class=\"v\"><a href=\"C.mkv\">"), std::string::npos);
    EXPECT_NE(page.find("<li class=\"f\"><a href=\"movie.m3u8\">"), std::string::npos);
}

TEST_F(ShareRoutes, OnlyRegularFilesAndFoldersAreListedAndServed) {
    folder.write("film.mp4", "direct");
    folder.write("Extras/x.txt");
    // Opening a pipe for reading normally blocks until a writer appears, so a route that opened
    // one without checking its type first could hang this test.
    ASSERT_EQ(::mkfifo((folder.path() / "pipe.mkv").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((folder.path() / "live.mpd").c_str(), 0600), 0);
    // The type that counts is that of the link's target, so a link to a pipe is refused like the
    // pipe.
    std::filesystem::create_symlink(folder.path() / "pipe.mkv", folder.path() / "linked.mkv");
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (folder.path() / "control.sock").string();
    // The path must fit the fixed array in sockaddr_un. The strict comparison leaves room for the
    // final zero, which is already there because the struct starts zeroed.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    share("Movies", folder.path());

    EXPECT_EQ(names(jsonListing("/Movies/")), (std::vector<std::string>{"Extras", "film.mp4"}));
    // The last two are names a playlist for each pipe would have had, so a pipe cannot be reached
    // through a generated entry either.
    for (const std::string path : {"/Movies/pipe.mkv", "/Movies/linked.mkv", "/Movies/control.sock",
                                   "/Movies/pipe.mkv.m3u8", "/Movies/live.m3u8"}) {
        const auto result = route(path);
        EXPECT_FALSE(std::holds_alternative<ServeSharedFile>(result)) << path;
        if (const auto* refused = std::get_if<RouteAnswer>(&result)) {
            EXPECT_EQ(refused->status, 404u) << path;
        }
    }
    ::close(listening);
}

TEST_F(ShareRoutes, FolderListingMatchesTheGoldenPage) {
    const auto recipe = nlohmann::json::parse(readText(VELMORA_TEST_DATA "/listing/fixture.json"));
    const auto listed = folder.path() / "Movies" / recipe.at("folder").get<std::string>();
    std::filesystem::create_directories(listed);
    for (const auto& item : recipe.at("items")) {
        const auto path = listed / item.at("name").get<std::string>();
        // An item without a "folder" key is a file, and its content is then required.
        if (item.value("folder", false))
            std::filesystem::create_directories(path);
        else
            std::ofstream(path, std::ios::binary) << item.at("content").get<std::string>();
    }
    // A second pass, made once everything exists, because creating an entry changes the date of
    // its parent folder.
    for (const auto& item : recipe.at("items"))
        setModified(listed / item.at("name").get<std::string>(), item.at("mtime"));
    share("Movies", folder.path() / "Movies");

    // Written out here, so it has to stay the same as the folder name in fixture.json.
    const RouteAnswer page = answer("/Movies/Kids & Teens/");
    EXPECT_EQ(page.status, 200u);
    EXPECT_EQ(page.body, readText(VELMORA_TEST_DATA "/listing/folder.html"));
}

TEST_F(ShareRoutes, TranscodedEntryAnswersTheSessionPlaylist) {
    const auto film = folder.write("Kids/film.mkv", "transcode");
    share("Movies", folder.path());
    // No film.m3u8 exists on disk; the name is derived from film.mkv, the one file with that base
    // name that needs a playlist.
    const RouteAnswer playlist = answer("/Movies/Kids/film.m3u8");
    EXPECT_EQ(playlist.status, 200u) << playlist.body;
    EXPECT_EQ(header(playlist, "Content-Type"), "application/vnd.apple.mpegurl");
    EXPECT_EQ(header(playlist, "Cache-Control"), "no-cache");
    // The prefix handed to the session is an absolute path holding its ID, so the entries lead to
    // the session's route and not back into the shared folder.
    EXPECT_EQ(playlist.body, "#EXTM3U\n/hls/0123456789abcdef0123/v.m3u8\n");
    EXPECT_EQ(transcoder.sources, std::vector<std::string>{film.string()});

    std::vector<std::string> lines;
    LogCapture capture([&](const std::string&, const std::string& message) { lines.push_back(message); });
    // From here on the double refuses. The reason goes to the client unchanged and to the log with
    // the bare file name in front, without its folder.
    transcoder.refusal = "This video is too large.";
    const RouteAnswer refused = answer("/Movies/Kids/film.m3u8");
    EXPECT_EQ(refused.status, 500u);
    EXPECT_EQ(refused.body, "This video is too large.");
    EXPECT_EQ(lines, std::vector<std::string>{"film.mkv: This video is too large."});
}

TEST_F(ShareRoutes, SyntheticPlaylistProbesOnlyTheFilesSharingItsBaseName) {
    const auto film = folder.write("Kids/film.mkv", "transcode");
    const auto sibling = folder.write("Kids/film.mp4", "direct");
    const auto other = folder.write("Kids/other.mkv", "direct");
    share("Movies", folder.path());
    const RouteAnswer playlist = answer("/Movies/Kids/film.m3u8");
    EXPECT_EQ(playlist.status, 200u) << playlist.body;
    // film.mp4 plays directly and needs no playlist, so it does not contest the short name, and
    // film.m3u8 means film.mkv.
    EXPECT_EQ(transcoder.sources, std::vector<std::string>{film.string()});
    EXPECT_TRUE(test_support::runAwaitable(io, probes->cachedOutcome(sibling))) << "a namesake decides the name";
    // Checked before other.m3u8 is requested below, since answering that request may probe this
    // very file.
    EXPECT_FALSE(test_support::runAwaitable(io, probes->cachedOutcome(other))) << "the rest is not probed";
    // other.mkv plays directly, so no playlist name is derived from it.
    EXPECT_EQ(answer("/Movies/Kids/other.m3u8").status, 404u);
}

TEST_F(ShareRoutes, StreamEntryOpensTheRelayAtThisMachinesAddress) {
    folder.write("Kids Films/show.mpd", "<MPD/>");
    share("Movies", folder.path());
    const RouteAnswer playlist = answer("/Movies/Kids Films/show.m3u8");
    EXPECT_EQ(playlist.status, 200u) << playlist.body;
    // The manifest is fetched through this server's own file route: the address chosen for the
    // peer, the port from the services, and the path with its space encoded.
    EXPECT_EQ(streams.manifestURLs, std::vector<std::string>{"http://192.168.1.10:8790/Movies/Kids%20Films/show.mpd"});
    // The title is the file name without its extension.
    EXPECT_EQ(playlist.body, "#EXTM3U\n#TITLE show\n/dash/d1234/v0.m3u8\n");

    struct Case {
        DASHSession::Plan plan;
        std::optional<std::string> failure;
        unsigned status;
        std::string body;
    };
    // A plan to transcode gets a sentence in front of its reason, and a refusal is passed on as it
    // stands, both with 415. A failure while opening the stream answers 502 instead.
    const std::vector<Case> cases{
        {{DASHSession::Plan::Kind::transcode, "it is AV1."},
         std::nullopt,
         415,
         "Send this one from the computer to convert it: it is AV1."},
        {{DASHSession::Plan::Kind::refuse, "Nothing here plays."}, std::nullopt, 415, "Nothing here plays."},
        {{}, "The manifest could not be read.", 502, "The manifest could not be read."},
    };
    for (const auto& c : cases) {
        // Both fields are set on each pass, so no case inherits the plan or the failure of the one
        // before.
        streams.plan = c.plan;
        streams.failure = c.failure;
        const RouteAnswer refused = answer("/Movies/Kids Films/show.m3u8");
        EXPECT_EQ(refused.status, c.status);
        EXPECT_EQ(refused.body, c.body);
    }
}

// The share name holds the accented letter as one code point, U+00E9, and the request as a plain e
// followed by U+0301. The bytes differ, but both the listing and the file must be found.
TEST_F(ShareRoutes, ShareNamedInNFCAnswersARequestInNFD) {
    folder.write("film.txt", "hello");
    share("Caf\u00e9", folder.path());
    const auto listing = jsonListing("/Cafe\u0301/");
    EXPECT_EQ(names(listing), std::vector<std::string>{"film.txt"});
    EXPECT_TRUE(std::holds_alternative<ServeSharedFile>(route("/Cafe\u0301/film.txt")));
}

}  // namespace
}  // namespace velmora
