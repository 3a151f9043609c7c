/*
 * Drives a running server over HTTP with one shared folder that holds a single file, and checks
 * the folder redirect, the JSON and HTML listings, a HEAD answer and the file's content. The steps
 * depend on their order: the share is added and sharing switched on before the first request, and
 * both are taken back before the last one.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "server/tests/server_fixture.h"

namespace velmora::servertest {
namespace {

class ShareServer : public ServerFixture {};

// One pass through the real server: the gate hands share paths to the share routes.
TEST_F(ShareServer, ListsRedirectsAndServesThroughTheServer) {
    folder.write("Movies/Kids Films/a.txt", "hello");
    threads.await(shares.update({Share{makeShareID(), "Movies", (folder.path() / "Movies").string()}}, true));

    // Without its trailing slash a folder answers 301, and the target keeps both the escaped %20
    // and the query, so a client that follows it still gets JSON.
    const auto redirect = fetch(port, "GET", "/Movies/Kids%20Films?format=json");
    EXPECT_EQ(redirect.status, 301u);
    EXPECT_EQ(redirect.header("Location"), "/Movies/Kids%20Films/?format=json");

    const auto listing = fetch(port, "GET", "/Movies/Kids%20Films/?format=json");
    EXPECT_EQ(listing.status, 200u);
    EXPECT_EQ(listing.header("Content-Type"), "application/json");
    const auto entries = nlohmann::json::parse(listing.body);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].at("name"), "a.txt");

    const auto head = fetch(port, "HEAD", "/Movies/Kids%20Films/");
    EXPECT_EQ(head.status, 200u);
    EXPECT_TRUE(head.body.empty());
    // HEAD sends no body to measure, so its length is compared with the body of the matching GET.
    EXPECT_EQ(head.header("Content-Length"), std::to_string(fetch(port, "GET", "/Movies/Kids%20Films/").body.size()));
    EXPECT_EQ(head.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(head.header("Cache-Control"), "no-cache");

    const auto file = fetch(port, "GET", "/Movies/Kids%20Films/a.txt");
    EXPECT_EQ(file.status, 200u);
    EXPECT_EQ(file.body, "hello");

    threads.await(shares.update({}, false));
    const auto refused = fetch(port, "GET", "/");
    EXPECT_EQ(refused.status, 403u);
    EXPECT_EQ(refused.body, "Folder sharing is off in Velmora Companion.");
}

}  // namespace
}  // namespace velmora::servertest
