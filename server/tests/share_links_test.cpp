/*
 * Checks over real HTTP requests which symbolic links the server follows out of a shared folder.
 * The fixture starts the server, builds folders and links on disk, then hands the share list to
 * the registry; each test compares listings and file bodies with what the link's target allows. A
 * link that ends inside some share is served, and one that ends elsewhere is left out of the
 * listing and answers 404. The last test covers a share's own folder being swapped for a link.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

#include "server/tests/server_fixture.h"

namespace velmora::servertest {
namespace {

// Two shares, A and B, beside a folder that is not shared; links inside A
// lead to each kind of place.
class ShareLinks : public ServerFixture {
protected:
    // The base SetUp starts the server and sets port, so it has to run first. The folders are made
    // before the share list is read, because that is when they are found and opened.
    void SetUp() override {
        ServerFixture::SetUp();
        folder.write("A/film.mkv", "film in A");
        folder.write("B/b.mkv", "film in B");
        folder.write("B/sub/inner.txt", "inner of B");
        folder.write("outside/x.mkv", "outside bytes");
        const auto a = folder.path() / "A";
        // The first three targets lie in A or B and are expected to work. The other five are
        // outside both shares, missing, or, for loop.mkv, the link itself.
        const std::vector<std::pair<std::string, std::filesystem::path>> links = {
            {"same.mkv", a / "film.mkv"},
            {"other.mkv", folder.path() / "B" / "b.mkv"},
            {"bsub", folder.path() / "B" / "sub"},
            {"passwd.mkv", "/etc/passwd"},
            {"outside.mkv", folder.path() / "outside" / "x.mkv"},
            {"outdir", folder.path() / "outside"},
            {"dangling.mkv", folder.path() / "nothing.mkv"},
            {"loop.mkv", a / "loop.mkv"},
        };
        // Creating a link does not look at its target, so the dangling and the looping one can be
        // made like the rest.
        for (const auto& [name, target] : links) std::filesystem::create_symlink(target, a / name);
        threads.await(shares.update(
            {Share{makeShareID(), "A", a.string()}, Share{makeShareID(), "B", (folder.path() / "B").string()}}, true));
    }
};

TEST_F(ShareLinks, LinksAreFollowedOnlyIntoTheShares) {
    const auto listing = fetch(port, "GET", "/A/?format=json");
    ASSERT_EQ(listing.status, 200u);
    // A set, since the order of entries is not under test here. Of the nine entries in A, five
    // links must be missing.
    std::set<std::string> names;
    for (const auto& entry : nlohmann::json::parse(listing.body)) names.insert(entry.at("name"));
    EXPECT_EQ(names, (std::set<std::string>{"bsub", "film.mkv", "other.mkv", "same.mkv"}));

    struct Case {
        std::string path;
        unsigned status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"/A/film.mkv", 200, "film in A"},      {"/A/same.mkv", 200, "film in A"},
        {"/A/other.mkv", 200, "film in B"},     {"/A/bsub/inner.txt", 200, "inner of B"},
        {"/A/passwd.mkv", 404, "Not found."},   {"/A/outside.mkv", 404, "Not found."},
        {"/A/outdir/", 404, "Not found."},      {"/A/outdir/x.mkv", 404, "Not found."},
        {"/A/dangling.mkv", 404, "Not found."}, {"/A/loop.mkv", 404, "Not found."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.path);
        for (const std::string method : {"GET", "HEAD"}) {
            const auto response = fetch(port, method, test.path);
            EXPECT_EQ(response.status, test.status);
            // A HEAD response carries no body, so only its status is compared.
            if (method == "GET") {
                EXPECT_EQ(response.body, test.body);
            }
        }
    }
    const auto linkedFolder = fetch(port, "GET", "/A/bsub/?format=json");
    EXPECT_EQ(linkedFolder.status, 200u);
    // The one entry is inner.txt, which shows that a linked folder can be listed as well as read
    // through.
    EXPECT_EQ(nlohmann::json::parse(linkedFolder.body).size(), 1u);
}

// Links written relative to where they stand take the same rule as those
// above: into a share only.
TEST_F(ShareLinks, RelativeLinksAreFollowedOnlyIntoTheShares) {
    const auto a = folder.path() / "A";
    // Written after the share list was read: the new file and the links below must be seen without
    // another update.
    folder.write("A/sub/deep.mkv", "deep in A");
    const std::vector<std::pair<std::string, std::string>> links = {
        {"A/near.mkv", "film.mkv"}, {"A/sub/up.mkv", "../film.mkv"},
        {"A/b.mkv", "../B/b.mkv"},  {"A/escape.mkv", "../outside/x.mkv"},
        {"A/subdir", "sub"},        {"A/sub/escape", "../../outside"},
    };
    // The target is stored as written and resolved from the folder that holds the link. From
    // A/sub, "../film.mkv" is A/film.mkv, still in the share, while "../../outside" climbs past A
    // to the unshared folder.
    for (const auto& [link, target] : links) std::filesystem::create_symlink(target, folder.path() / link);

    struct Case {
        std::string path;
        unsigned status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"/A/near.mkv", 200, "film in A"},     {"/A/sub/up.mkv", 200, "film in A"},
        {"/A/b.mkv", 200, "film in B"},        {"/A/subdir/deep.mkv", 200, "deep in A"},
        {"/A/escape.mkv", 404, "Not found."},  {"/A/sub/escape/x.mkv", 404, "Not found."},
        {"/A/sub/deep.mkv", 200, "deep in A"},
    };
    for (const auto& test : cases) {
        const auto response = fetch(port, "GET", test.path);
        EXPECT_EQ(response.status, test.status) << test.path;
        EXPECT_EQ(response.body, test.body) << test.path;
    }
}

// Adds no SetUp of its own, so a test starts with a running server and no shares.
class ShareFolders : public ServerFixture {};

// The shares' folders are found and held open when the share list is read.
// Until it is read again, a share keeps serving the folder it found, even
// moved away, and nothing of what a link put in its place leads to.
TEST_F(ShareFolders, AFolderReplacedByALinkIsServedFromItsNewFolderOnceTheListIsReadAgain) {
    folder.write("Movies/film.mkv", "old film");
    folder.write("elsewhere/film.mkv", "new film");
    folder.write("elsewhere/new.mkv", "only in the new folder");
    // Kept in a variable so that both updates pass the same share with the same ID; only the
    // folder on disk differs between them.
    const std::vector<Share> list{Share{makeShareID(), "Movies", (folder.path() / "Movies").string()}};
    threads.await(shares.update(list, true));
    EXPECT_EQ(fetch(port, "GET", "/Movies/film.mkv").body, "old film");

    // A rename leaves an open folder handle valid, so the share still reaches the old film under
    // Movies.old while its path now names a link.
    std::filesystem::rename(folder.path() / "Movies", folder.path() / "Movies.old");
    std::filesystem::create_directory_symlink(folder.path() / "elsewhere", folder.path() / "Movies");
    EXPECT_EQ(fetch(port, "GET", "/Movies/film.mkv").body, "old film") << "the folder found, where it went";
    EXPECT_EQ(fetch(port, "GET", "/Movies/new.mkv").status, 404u) << "not the link's target";
    // The target of the link also holds new.mkv, so that name would show up here if the listing
    // had gone through the path again.
    std::set<std::string> before;
    for (const auto& entry : nlohmann::json::parse(fetch(port, "GET", "/Movies/?format=json").body))
        before.insert(entry.at("name"));
    EXPECT_EQ(before, (std::set<std::string>{"film.mkv"}));

    // An unchanged list must still make the registry open the folders again; skipping an update
    // that looks equal would leave the old film in place.
    threads.await(shares.update(list, true));
    EXPECT_EQ(fetch(port, "GET", "/Movies/film.mkv").body, "new film");
    EXPECT_EQ(fetch(port, "GET", "/Movies/new.mkv").body, "only in the new folder");
    std::set<std::string> names;
    for (const auto& entry : nlohmann::json::parse(fetch(port, "GET", "/Movies/?format=json").body))
        names.insert(entry.at("name"));
    EXPECT_EQ(names, (std::set<std::string>{"film.mkv", "new.mkv"}));
}

}  // namespace
}  // namespace velmora::servertest
