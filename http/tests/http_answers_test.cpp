/*
 * Checks how a request's target is read, as path components, as a trailing slash and as a query
 * item, and how a file extension becomes a content type. The requests are built in memory, so no
 * connection takes part.
 */
#include "http/http_answers.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Sets the method and the target alone; the functions tested here get no header fields.
HttpRequest requestFor(std::string target) {
    HttpRequest request;
    request.method = "GET";
    request.target = std::move(target);
    return request;
}

TEST(RequestPath, ComponentsAreDecodedAndUnsafeOnesRefused) {
    using Components = std::optional<std::vector<std::string>>;
    // Each target is paired with its decoded components, or nullopt when the whole path is
    // refused. An escaped slash is refused rather than made a separator, and a lone \xC3 because
    // it begins a UTF-8 character that never ends. The raw NUL case gives its length, 4, as the
    // literal would otherwise stop at the NUL.
    const std::vector<std::pair<std::string, Components>> cases = {
        {"/", std::vector<std::string>{}},
        {"//a///b/", std::vector<std::string>{"a", "b"}},
        {"/a%20b", std::vector<std::string>{"a b"}},
        {"/a+b", std::vector<std::string>{"a+b"}},
        {"/a?b/c", std::vector<std::string>{"a"}},
        {"/caf%C3%A9", std::vector<std::string>{"caf\xC3\xA9"}},
        {"/...", std::vector<std::string>{"..."}},
        {"/a%2Fb", std::nullopt},
        {"/%2e%2e/x", std::nullopt},
        {"/./x", std::nullopt},
        {"/a%zz", std::nullopt},
        {"/a%2", std::nullopt},
        {"/a%00b", std::nullopt},
        {"/a%C3", std::nullopt},
        // The same refusals for parts sent without escapes.
        {"/../x", std::nullopt},
        {"/caf\xC3", std::nullopt},
        {std::string("/a\0b", 4), std::nullopt},
        {"/caf\xC3\xA9/x", std::vector<std::string>{"caf\xC3\xA9", "x"}},
    };
    for (const auto& [target, expected] : cases) {
        EXPECT_EQ(requestPathComponents(requestFor(target)), expected) << target;
    }
    // Only the path counts: the first target ends in a slash before its query, the second has one
    // only inside its query.
    EXPECT_TRUE(pathEndsWithSlash(requestFor("/Movies/?format=json")));
    EXPECT_FALSE(pathEndsWithSlash(requestFor("/Movies?x=/")));
}

TEST(RequestQuery, WantsJSONOnlyForTheExactItem) {
    EXPECT_TRUE(wantsJSON(requestFor("/?a=1&format=json")));
    // %6A is "j", so the value is compared after decoding.
    EXPECT_TRUE(wantsJSON(requestFor("/?format=%6Ason")));
    EXPECT_FALSE(wantsJSON(requestFor("/?format=JSON")));
    EXPECT_FALSE(wantsJSON(requestFor("/?Format=json")));
    EXPECT_FALSE(wantsJSON(requestFor("/format=json")));
}

TEST(ContentType, FollowsTheExtensionWithoutRegardToCase) {
    EXPECT_EQ(mimeTypeForExtension("MP4"), "video/mp4");
    EXPECT_EQ(mimeTypeForExtension("m3u8"), "application/vnd.apple.mpegurl");
    EXPECT_EQ(mimeTypeForExtension("mk3d"), "video/x-matroska");
    EXPECT_EQ(mimeTypeForExtension("vtt"), "text/vtt; charset=utf-8");
    EXPECT_EQ(mimeTypeForExtension(""), "application/octet-stream");
    // An extension without a type of its own gets the same general type as an empty one.
    EXPECT_EQ(mimeTypeForExtension("mpd"), "application/octet-stream");
}

}  // namespace
}  // namespace velmora
