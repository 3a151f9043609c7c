/*
 * Checks the companion play link in both directions: an item is written as a link with a
 * percent-encoded value, and a link is read back into an item or into nothing. Writing is tested
 * together with reading, so each written link must return the item it came from. Reading is then
 * tested alone on links the writer would not produce, such as repeated or empty query items and
 * foreign hosts or schemes.
 */
#include "media/play_link.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

using PlayKind = PlayLinkItem::Kind;

// Each row fixes the exact link text, so a change of escaping shows even if reading still undoes
// it.
TEST(PlayLink, WritesEveryByteOutsideTheUnreservedSetEscapedAndReadsItBack) {
    struct Case {
        const char* message;
        PlayLinkItem item;
        std::string written;
    };
    // Escaping works byte by byte with upper-case hex digits: the two bytes C3 A9 become %C3%A9,
    // and a space becomes %20, not a plus sign.
    const std::vector<Case> cases{
        {"a plain path", {PlayKind::path, "/videos/a.mkv"}, "velmora-companion://play?path=%2Fvideos%2Fa.mkv"},
        {"the query's own signs and a space",
         {PlayKind::path, "/v/a b&c=d#e%f+g.mp4"},
         "velmora-companion://play?path=%2Fv%2Fa%20b%26c%3Dd%23e%25f%2Bg.mp4"},
        {"UTF-8 and a line break", {PlayKind::path, "/v/\xC3\xA9t\xC3\xA9\n.mkv"},
         "velmora-companion://play?path=%2Fv%2F%C3%A9t%C3%A9%0A.mkv"},
        {"a link keeps its upper-case scheme",
         {PlayKind::url, "HTTPS://Example.org/a.m3u8?x=1&y=2"},
         "velmora-companion://play?url=HTTPS%3A%2F%2FExample.org%2Fa.m3u8%3Fx%3D1%26y%3D2"},
        {"the unreserved set stays as it is", {PlayKind::path, "/A-z_0.9~"}, "velmora-companion://play?path=%2FA-z_0.9~"},
    };
    for (const auto& row : cases) {
        const std::string link = playLinkFor(row.item);
        EXPECT_EQ(link, row.written) << row.message;
        // The unescaped value must equal the original bytes, including the line break that was
        // written as %0A.
        EXPECT_EQ(readPlayLink(link), row.item) << row.message;
    }
}

// The choice depends on the first item of each name: an empty or valueless first path falls back
// to the first url, and a later path is not tried in its place.
TEST(PlayLink, ReadsTheFirstPathWithAValueElseTheFirstURLAndNothingElse) {
    const auto path = [](std::string value) { return PlayLinkItem{PlayKind::path, std::move(value)}; };
    const auto url = [](std::string value) { return PlayLinkItem{PlayKind::url, std::move(value)}; };
    struct Case {
        const char* message;
        std::string text;
        std::optional<PlayLinkItem> expected;
    };
    // Values may arrive unescaped, as in /a+b.mkv, where the plus sign is kept and not turned into
    // a space. Host and scheme are compared by exact case, and a cut escape such as %2 rejects the
    // link.
    const std::vector<Case> cases{
        {"a path", "velmora-companion://play?path=%2Fa.mkv", path("/a.mkv")},
        {"a plus sign stays a plus sign", "velmora-companion://play?path=/a+b.mkv", path("/a+b.mkv")},
        {"a link", "velmora-companion://play?url=example.org%2Fa.m3u8", url("example.org/a.m3u8")},
        {"path wins over url", "velmora-companion://play?url=https://x.org/&path=%2Fa.mkv", path("/a.mkv")},
        {"two paths: only the first", "velmora-companion://play?path=%2Fa.mkv&path=%2Fb.mkv", path("/a.mkv")},
        {"a first path without a value gives way to url, not to the second path",
         "velmora-companion://play?path&path=%2Fb.mkv&url=https%3A%2F%2Fx.org%2Fv.mp4", url("https://x.org/v.mp4")},
        {"an empty path gives way to url", "velmora-companion://play?path=&url=x.org", url("x.org")},
        {"two urls: only the first", "velmora-companion://play?url=a.org&url=b.org", url("a.org")},
        {"other items are not looked at", "velmora-companion://play?file=%2Fa.mkv&x=1", std::nullopt},
        {"an empty path and no url", "velmora-companion://play?path=", std::nullopt},
        {"no query", "velmora-companion://play", std::nullopt},
        {"an empty query", "velmora-companion://play?", std::nullopt},
        {"another host", "velmora-companion://open?path=%2Fa.mkv", std::nullopt},
        {"no host", "velmora-companion:?path=%2Fa.mkv", std::nullopt},
        {"the host's case counts", "velmora-companion://PLAY?path=%2Fa.mkv", std::nullopt},
        {"the scheme's case counts", "Velmora-Companion://play?path=%2Fa.mkv", std::nullopt},
        {"another scheme", "https://play?path=%2Fa.mkv", std::nullopt},
        {"a broken escape", "velmora-companion://play?path=%2", std::nullopt},
        {"not a URL", "/a.mkv", std::nullopt},
    };
    for (const auto& row : cases) EXPECT_EQ(readPlayLink(row.text), row.expected) << row.message;
}

}  // namespace
}  // namespace velmora
