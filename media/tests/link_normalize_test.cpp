#include "media/link_normalize.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmora {
namespace {

TEST(NormalizedLinkURL, Table) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"  example.com/movies/a.mp4 \n", "https://example.com/movies/a.mp4"},
        {"\u00A0\texample.com\u2028", "https://example.com"},
        {"HTTP://Example.com/a", "HTTP://Example.com/a"},
        {"http://192.168.1.5:8080/x.m3u8", "http://192.168.1.5:8080/x.m3u8"},
        {"http://[::1]:8080/x", "http://[::1]:8080/x"},
        {"example.com/watch?next=https://other.example/x", "https://example.com/watch?next=https://other.example/x"},
        {"ftp://example.com/a.mp4", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"javascript://example.com/%0Aalert(1)", std::nullopt},
        {"http://", std::nullopt},
        {"https:///path/only", std::nullopt},
        {"", std::nullopt},
        {" \n ", std::nullopt},
        {"my movie.mp4", std::nullopt},
        {"https://example.com/my movie.mp4", std::nullopt},
        {"https://exa[mple.com/", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto url = normalizedLinkURL(text);
        ASSERT_EQ(url.has_value(), expected.has_value()) << text;
        if (url) {
            EXPECT_EQ(url->buffer(), *expected) << text;
        }
    }
}

}  // namespace
}  // namespace velmora
