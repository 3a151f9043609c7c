#include "media/link_title.h"

#include <boost/url/parse.hpp>
#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(StreamTitle, Table) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://h.example/movies/Big%20Night.mkv", "Big Night"},
        {"https://h.example/Big.Night.2024/master.m3u8", "Big.Night.2024"},
        {"https://cdn.example.com/live/index.m3u8", "cdn.example.com"},
        {"https://h.example/Concert/Master.M3U8", "Concert"},
        {"https://h.example/Caf%C3%A9%20Noir/MANIFEST.mpd", "Caf\u00E9 Noir"},
        {"https://h.example/bad%FFname.mp4", "bad%FFname"},
        {"https://h.example/show.mpd?token=a.b", "show"},
        {"https://h.example/Season%201/", "Season 1"},
        {"https://h.example/", "h.example"},
        {"https://h.example", "h.example"},
        {"http://[::1]:8080/hls/prog_index.m3u8", "::1"},
        {"index.m3u8", "index"},
        {"", "Stream"},
    };
    for (const auto& [text, title] : cases) {
        const auto url = boost::urls::parse_uri_reference(text);
        ASSERT_TRUE(url) << text;
        EXPECT_EQ(streamTitle(*url), title) << text;
    }
}

}  // namespace
}  // namespace velmora
