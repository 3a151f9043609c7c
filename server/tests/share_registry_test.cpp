/*
 * Tests the share list without a server: picking a name for a new share, its JSON form, and the
 * mapping between request components and file paths in both directions. The free functions take
 * the list and the enabled flag as arguments, and most of the paths are made-up text that need not
 * exist on disk. The last test drives the same lookups through ShareRegistry, which holds the list
 * and the flag and answers through awaitables run on a local io_context.
 */
#include "server/share_registry.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/share_test_support.h"

namespace velmora {
namespace {

// Gets an ID from makeShareID on each call, so tests that compare shares keep the returned object
// and do not build a second one.
Share share(std::string name, std::string path) { return Share{makeShareID(), std::move(name), std::move(path)}; }

using Components = std::vector<std::string>;

// The name comes from the last path component, and a taken name gets the lowest free number from 2
// up. With "Movies" and "Movies 3" taken the result is "Movies 2". A hidden folder falls back to
// "Folder", and the root, which has no last component, to "-". The result keeps the folder's own
// spelling of an accented letter even when it clashed with the other form.
TEST(ShareName, UniqueNames) {
    struct Case {
        std::string folder;
        std::set<std::string> taken;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"/Users/u/Movies", {}, "Movies"},
        {"/Users/u/Movies/", {}, "Movies"},
        {"/Users/u/Movies", {"Movies", "Movies 2"}, "Movies 3"},
        {"/Users/u/Movies", {"Movies", "Movies 3"}, "Movies 2"},
        {"/Users/u/.Trash", {}, "Folder"},
        {"/Users/u/.Trash", {"Folder"}, "Folder 2"},
        {"/", {}, "-"},
        // Names the server answers itself are never given to a share.
        {"/srv/hls", {}, "hls 2"},
        {"/srv/api", {}, "api 2"},
        {"/srv/s", {}, "s 2"},
        // Taken names compare under canonical equivalence.
        {"/srv/Caf\u00e9", {"Cafe\u0301"}, "Caf\u00e9 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(uniqueShareName(c.folder, c.taken), c.expected) << c.folder;
}

TEST(ShareJSON, RoundTripsWithUpperCaseIDAndRequiresEveryKey) {
    const Share movies = share("Movies", "/Users/u/Movies");
    const nlohmann::json json = movies;
    const std::string id = json.at("id").get<std::string>();
    EXPECT_EQ(id.size(), 36u);
    // The text form has 32 hex digits and 4 hyphens; finding no letter from a to f means the hex
    // letters are upper case.
    EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(json.get<Share>(), movies);

    // Unknown keys are ignored, while each of the three known ones is required.
    const auto extra = nlohmann::json::parse(R"({"id":")" + id + R"(","name":"M","path":"/m","other":1})");
    EXPECT_EQ(extra.get<Share>().name, "M");
    for (const char* key : {"id", "name", "path"}) {
        nlohmann::json missing = json;
        missing.erase(key);
        EXPECT_THROW(missing.get<Share>(), nlohmann::json::exception) << key;
    }
    nlohmann::json badID = json;
    badID["id"] = "not-a-uuid";
    // A malformed ID raises the JSON library's own exception type, so a caller can catch it
    // together with a missing key.
    EXPECT_THROW(badID.get<Share>(), nlohmann::json::exception);
}

// The first component picks the share by name and the rest are appended to its folder. Hidden
// names, dots and pieces containing a slash give no result, so the components cannot climb out of
// the folder.
TEST(ShareResolve, NamesAndComponents) {
    const std::vector<Share> shares{share("Movies", "/Users/u/Movies"), share("Movies", "/Users/u/Other"),
                                    share("Caf\u00e9", "/srv/cafe")};
    struct Case {
        Components components;
        std::optional<std::string> file;
        std::string why;
    };
    const std::vector<Case> cases{
        {{"Movies"}, "/Users/u/Movies", "the share alone is its folder; first of two equal names wins"},
        {{"Movies", "Kids", "film.mkv"}, "/Users/u/Movies/Kids/film.mkv", "components appended"},
        {{"Movies", ".hidden"}, std::nullopt, "hidden component"},
        {{"Movies", "."}, std::nullopt, "dot"},
        {{"Movies", ".."}, std::nullopt, "dot dot"},
        {{"Movies", "a/b"}, std::nullopt, "slash"},
        {{"movies"}, std::nullopt, "case counts"},
        {{"Nope"}, std::nullopt, "no such share"},
        {{}, std::nullopt, "empty"},
        {{"Cafe\u0301", "x.mkv"}, "/srv/cafe/x.mkv", "NFD request for an NFC name"},
    };
    for (const auto& c : cases) {
        const auto resolved = resolveSharePath(shares, true, c.components);
        // Stops the test on a mismatch, so the dereference of c.file below is reached only when
        // both sides hold a value.
        ASSERT_EQ(resolved.has_value(), c.file.has_value()) << c.why;
        if (resolved) {
            EXPECT_EQ(resolved->file, *c.file) << c.why;
        }
    }
    EXPECT_EQ(resolveSharePath(shares, true, {"Movies"})->share, shares[0]);
    EXPECT_FALSE(resolveSharePath(shares, false, {"Movies"}));
}

// The reverse mapping. Dot segments are collapsed before matching, so "Movies/Kids/../x.mkv"
// becomes A and x.mkv. Share A answers for a file in Kids although B's folder is the closer match.
// Matching goes by whole components, which keeps Movies2 out of Movies, and the share's folder
// itself has no components to give.
TEST(ShareResolve, FileToComponents) {
    const std::vector<Share> shares{share("A", "/Users/u/Movies"), share("B", "/Users/u/Movies/Kids")};
    struct Case {
        std::string file;
        std::optional<Components> expected;
    };
    const std::vector<Case> cases{
        {"/Users/u/Movies/Kids/x.mkv", Components{"A", "Kids", "x.mkv"}},
        {"/Users/u/Movies/Kids/../x.mkv", Components{"A", "x.mkv"}},
        {"/Users/u/Movies/./x.mkv", Components{"A", "x.mkv"}},
        {"/Users/u/Movies", std::nullopt},
        {"/Users/u/Movies/", std::nullopt},
        {"/Users/u/Movies2/x.mkv", std::nullopt},
        {"/Users/u/Movies/.cache/film.mkv", std::nullopt},
        {"/elsewhere/x.mkv", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(sharePathComponents(shares, true, c.file), c.expected) << c.file;
    EXPECT_FALSE(sharePathComponents(shares, false, "/Users/u/Movies/x.mkv"));

    // A folder given in NFD contains the same file named in NFC; the pieces keep the file's own bytes.
    const std::vector<Share> decomposed{share("C", "/srv/Cafe\u0301")};
    EXPECT_EQ(sharePathComponents(decomposed, true, "/srv/Caf\u00e9/x.mkv"), (Components{"C", "x.mkv"}));
}

// A new registry is enabled but empty, so lookups find nothing until the first update.
TEST(ShareRegistryActor, UpdatesBothFieldsTogetherAndAnswersLookups) {
    asio::io_context io;
    ShareRegistry registry(io.get_executor());
    EXPECT_TRUE(registry.enabled());
    EXPECT_TRUE(test_support::runAwaitable(io, registry.shares()).empty());
    EXPECT_FALSE(test_support::runAwaitable(io, registry.resolveSharePath({"Movies"})));

    const std::vector<Share> shares{share("Movies", "/m")};
    test_support::runAwaitable(io, registry.update(shares, true));
    EXPECT_EQ(test_support::runAwaitable(io, registry.shares()), shares);
    EXPECT_EQ(test_support::runAwaitable(io, registry.resolveSharePath({"Movies", "x.mkv"}))->file, "/m/x.mkv");
    EXPECT_EQ(test_support::runAwaitable(io, registry.sharePathComponents("/m/x.mkv")),
              (Components{"Movies", "x.mkv"}));

    // The same shares are passed again, so the empty answers below come from the flag alone.
    test_support::runAwaitable(io, registry.update(shares, false));
    EXPECT_FALSE(registry.enabled());
    EXPECT_FALSE(test_support::runAwaitable(io, registry.resolveSharePath({"Movies", "x.mkv"})));
    EXPECT_FALSE(test_support::runAwaitable(io, registry.sharePathComponents("/m/x.mkv")));
}

}  // namespace
}  // namespace velmora
