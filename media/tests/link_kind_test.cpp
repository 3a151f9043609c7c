#include "media/link_kind.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/url/parse.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/log.h"
#include "testing/local_http_server.h"

namespace velmora {
namespace {

using testhttp::CannedReply;
using testhttp::LocalHttpServer;

boost::urls::url parsed(const std::string& text) { return boost::urls::url(boost::urls::parse_uri(text).value()); }

MediaURLKind classify(const std::string& url, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    HttpClient client(1);
    asio::io_context context;
    auto kind = asio::co_spawn(context, classifyMediaURL(parsed(url), client, timeout), asio::use_future);
    context.run();
    return kind.get();
}

TEST(MediaKindFromExtension, Table) {
    const std::vector<std::pair<std::string, std::optional<MediaURLKind>>> cases = {
        {"https://h/a.M3U8", MediaURLKind::hls},
        {"https://h/a.m3u", MediaURLKind::hls},
        {"https://h/a.mpd?name=b.mp4", MediaURLKind::dash},
        {"https://h/a.mkv", MediaURLKind::file},
        {"https://h/a.m2ts", MediaURLKind::file},
        {"https://h/list.m3u8/", MediaURLKind::hls},
        {"https://h/watch.php", std::nullopt},
        {"https://h/watch", std::nullopt},
        {"https://h/", std::nullopt},
    };
    for (const auto& [url, kind] : cases) EXPECT_EQ(mediaKindFromExtension(parsed(url)), kind) << url;
}

TEST(MediaKindFromContentType, Table) {
    const std::vector<std::pair<std::string, std::optional<MediaURLKind>>> cases = {
        {"application/vnd.apple.mpegurl; charset=utf-8", MediaURLKind::hls},
        {" \taudio/x-mpegurl ", MediaURLKind::hls},
        {";;Audio/MPEGURL", MediaURLKind::hls},
        {"application/x-mpegURL", MediaURLKind::hls},
        {"Application/DASH+XML", MediaURLKind::dash},
        {"text/plain; application/dash+xml", std::nullopt},
        {"video/mp4", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [type, kind] : cases) EXPECT_EQ(mediaKindFromContentType(type), kind) << type;
}

TEST(MediaKindFromBody, Table) {
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + std::string(62, ' ');
    const std::vector<std::pair<std::string, MediaURLKind>> cases = {
        {"#EXTM3U\n#EXT-X-VERSION:3\n", MediaURLKind::hls},
        {"\xEF\xBB\xBF#EXTM3U\n", MediaURLKind::hls},
        {" #EXTM3U\n", MediaURLKind::file},
        {declaration + "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\">", MediaURLKind::dash},
        {"\xFF\xFE\xC3<MPD", MediaURLKind::dash},
        {std::string(2048, ' ') + "<MPD", MediaURLKind::file},
        {std::string("\0\0\0\x20"
                     "ftypisom",
                     12),
         MediaURLKind::file},
        {"", MediaURLKind::file},
    };
    for (const auto& [body, kind] : cases) EXPECT_EQ(mediaKindFromBody(body), kind) << body.substr(0, 40);
}

class ClassifyMediaURL : public ::testing::Test {
protected:
    static std::filesystem::path localPlaylist() {
        return std::filesystem::temp_directory_path() / ("velmora-kind-" + std::to_string(::getpid()) + ".txt");
    }

    void SetUp() override { std::ofstream(localPlaylist()) << "#EXTM3U\n"; }
    void TearDown() override { std::filesystem::remove(localPlaylist()); }

    LocalHttpServer server{{
        {"/typed", {200, {{"Content-Type", "application/vnd.apple.mpegurl; charset=utf-8"}}, "<MPD>"}},
        {"/dash-typed", {200, {{"Content-Type", "Application/DASH+XML"}}, "#EXTM3U\n"}},
        {"/bom-playlist", {200, {{"Content-Type", "text/plain"}}, "\xEF\xBB\xBF#EXTM3U\n#EXT-X-ENDLIST\n"}},
        {"/late-mpd", {200, {{"Content-Type", "application/xml"}}, std::string(100, ' ') + "<MPD/>"}},
        {"/too-late-mpd", {200, {{"Content-Type", "application/xml"}}, std::string(2048, ' ') + "<MPD/>"}},
        {"/video", {200, {{"Content-Type", "video/mp4"}}, std::string(200000, '\x01')}},
        {"/not-found", {404, {{"Content-Type", "text/plain"}}, "#EXTM3U\n"}},
        {"/to-playlist", {302, {{"Location", "/bom-playlist"}}, ""}},
        {"/to-local-file", {302, {{"Location", "file://" + localPlaylist().string()}}, ""}},
    }};
};

TEST_F(ClassifyMediaURL, ByTheAnswer) {
    const std::vector<std::pair<std::string, MediaURLKind>> cases = {
        {"/typed", MediaURLKind::hls},          {"/dash-typed", MediaURLKind::dash},
        {"/bom-playlist", MediaURLKind::hls},   {"/late-mpd", MediaURLKind::dash},
        {"/too-late-mpd", MediaURLKind::file},  {"/video", MediaURLKind::file},
        {"/not-found", MediaURLKind::hls},      {"/to-playlist", MediaURLKind::hls},
        {"/to-local-file", MediaURLKind::file},
    };
    for (const auto& [path, kind] : cases) EXPECT_EQ(classify(server.url(path)), kind) << path;
    EXPECT_EQ(server.rangeAskedFor("/video"), "bytes=0-2047");
}

TEST_F(ClassifyMediaURL, ExtensionDecidesWithoutARequest) {
    EXPECT_EQ(classify(server.url("/video.M3U8")), MediaURLKind::hls);
    EXPECT_EQ(classify(server.url("/video.mpd?x=1")), MediaURLKind::dash);
    EXPECT_EQ(server.rangeAskedFor("/video.M3U8"), std::nullopt);
    EXPECT_EQ(server.rangeAskedFor("/video.mpd"), std::nullopt);
}

TEST(ClassifyMediaURLFailures, UnansweredRequestsGiveFile) {
    testhttp::SilentServer silent;
    EXPECT_EQ(classify(silent.url("/watch"), std::chrono::milliseconds(300)), MediaURLKind::file);
    EXPECT_EQ(classify("http://127.0.0.1:" + std::to_string(testhttp::closedPort()) + "/watch"), MediaURLKind::file);
}

TEST(ClassifyMediaURLFailures, CredentialsNeverReachTheLog) {
    std::vector<std::string> lines;
    const LogCapture capture([&](const std::string&, const std::string& message) { lines.push_back(message); });
    const std::string port = std::to_string(testhttp::closedPort());
    EXPECT_EQ(classify("http://viewer:s3cret@127.0.0.1:" + port + "/watch"), MediaURLKind::file);
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
        EXPECT_EQ(line.find("viewer"), std::string::npos) << line;
    }
    EXPECT_NE(lines.front().find("http://127.0.0.1:" + port + "/watch"), std::string::npos) << lines.front();
}

}  // namespace
}  // namespace velmora
