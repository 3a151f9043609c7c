/*
 * Runs openURLs over one text at a time and then over a mixed list, checking which texts become a
 * SendSource and what its text and isFile report. The outcome depends on what is on disk, so a
 * real file, folder, FIFO and symlink are made in a temporary folder first. Play links are built
 * with playLinkFor, which keeps these cases independent of how a play link is spelled.
 */
#include "model/open_urls.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "media/play_link.h"
#include "testing/files.h"
#include "testing/temporary_folder.h"

namespace velmora {
namespace {

TEST(OpenURLs, PlaysExistingRegularFilesAndWebLinksOfPlayLinksInOrderAndSkipsTheRest) {
    test_support::TemporaryFolder folder;
    const auto root = folder.path();
    // The name mixes a space, URL delimiters, a bare percent sign and a non-ASCII letter, so a
    // plain path that was treated as a URL would come out changed.
    const std::string file = (root / "a b&c#%+é.mkv").string();
    test_support::writeText(file, "video");
    std::filesystem::create_directory(root / "Folder");
    ASSERT_EQ(::mkfifo((root / "pipe.mkv").c_str(), 0600), 0);
    std::filesystem::create_symlink(file, root / "link.mkv");
    // The plus sign stays as it is, since percent-decoding doesn't turn it into a space; é is its
    // two UTF-8 bytes, C3 and A9.
    const std::string encoded = "file://" + (root / "a%20b%26c%23%25+%C3%A9.mkv").string();
    const auto playLink = [](PlayLinkItem::Kind kind, std::string value) {
        return playLinkFor({kind, std::move(value)});
    };
    using enum PlayLinkItem::Kind;

    struct Case {
        const char* message;
        std::string text;
        // With nullopt the text has to be skipped, giving an empty result.
        std::optional<std::string> plays;  // SendSource::text()
    };
    const std::vector<Case> cases{
        {"an absolute path", file, file},
        {"a file URL, decoded", encoded, file},
        {"a file URL on localhost", "file://localhost" + (root / "link.mkv").string(), (root / "link.mkv").string()},
        {"a file URL of another host", "file://nas" + file, std::nullopt},
        {"a play link's path", playLink(path, file), file},
        {"a link to a regular file", (root / "link.mkv").string(), (root / "link.mkv").string()},
        {"a folder", (root / "Folder").string(), std::nullopt},
        {"a folder through a play link", playLink(path, (root / "Folder").string()), std::nullopt},
        {"a FIFO", (root / "pipe.mkv").string(), std::nullopt},
        {"a device", "/dev/null", std::nullopt},
        {"a missing file", (root / "gone.mkv").string(), std::nullopt},
        {"a relative path", "a.mkv", std::nullopt},
        {"a relative path in a play link", playLink(path, "a.mkv"), std::nullopt},
        {"a play link's link without a scheme plays its https form", playLink(url, "example.org/a.m3u8"),
         "https://example.org/a.m3u8"},
        {"a play link's link keeps its text", playLink(url, "HTTP://Example.org/a.m3u8"),
         "HTTP://Example.org/a.m3u8"},
        {"a play link's link with a space", playLink(url, "example.org/a b.m3u8"), std::nullopt},
        {"a play link's link of another scheme", playLink(url, "ftp://example.org/a.mkv"), std::nullopt},
        {"a bare web link", "https://example.org/a.m3u8", std::nullopt},
        {"a play link of another host", "velmora-companion://open?path=" + file, std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& row : cases) {
        const std::vector<std::string> texts{row.text};
        const auto sources = openURLs(texts);
        // Has to be an ASSERT: the checks below index sources[0].
        ASSERT_EQ(sources.size(), row.plays ? 1u : 0u) << row.message;
        if (row.plays) {
            EXPECT_EQ(sources[0].text(), *row.plays) << row.message;
            // Both spellings are needed because one expected link keeps its upper-case scheme.
            EXPECT_EQ(sources[0].isFile(), !row.plays->starts_with("http") && !row.plays->starts_with("HTTP"))
                << row.message;
        }
    }

    // Several texts: each on its own, in order; a skipped one between leaves the others.
    const std::vector<std::string> several{file, "https://example.org/x", playLink(url, "b.org/v.mp4"), encoded};
    std::vector<std::string> played;
    for (const auto& source : openURLs(several)) played.push_back(source.text());
    // Four texts give three sources: the bare web link drops out, and the encoded URL decodes to
    // the first file again, so duplicates stay.
    EXPECT_EQ(played, (std::vector<std::string>{file, "https://b.org/v.mp4", file}));
}

}  // namespace
}  // namespace velmora
