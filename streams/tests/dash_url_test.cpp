/*
 * Checks that a URLResolver, built once for a base and asked for many references, answers as
 * resolveURLReference does when it is given the base on each call. Literal expectations for single
 * results and two helper functions follow.
 */
#include "streams/dash_url.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

TEST(DASHURLResolver, GivesWhatFullResolutionGives) {
    const std::string bases[] = {
        "https://cdn.example/live/v/manifest.mpd?token=1#f",
        "https://cdn.example",
        "https://cdn.example/a/./b/../c/",
        "http://user@127.0.0.1:8080/x/y",
        "file:///srv/dash/m.mpd",
    };
    // Dots count only as whole segments: ".." climbs a level, while "a/..b/c.." and "..." hold
    // ordinary names. "a:b/c" reads as a reference with the scheme "a".
    const std::string references[] = {
        "seg-00001.m4s",
        "v1/init.mp4",
        "a//b.m4s",
        "../up.m4s",
        "./here.m4s",
        "..",
        ".",
        "/root.m4s",
        "//other.example/x",
        "https://other.example/y",
        "q?x=1",
        "#frag",
        "a:b/c",
        "%41.m4s",
        "seg 1.m4s",
        "Item(1)=a;b,c@d!e$f&g'h*i+j~k_l-m.m4s",
        "",
        "a/..b/c..",
        "...",
    };
    for (const auto& base : bases) {
        const URLResolver resolver(base);
        for (const auto& reference : references) {
            // Both sides are optionals, so a pair that one refuses must be refused by the other
            // too.
            EXPECT_EQ(resolver.resolve(reference), resolveURLReference(reference, base)) << base << " + " << reference;
        }
    }
    EXPECT_EQ(URLResolver("not a url").resolve("a.m4s"), std::nullopt);
    EXPECT_EQ(resolveURLReference("seg-2.m4s", "https://cdn.example/live/v/manifest.mpd?token=1"),
              "https://cdn.example/live/v/seg-2.m4s");
    EXPECT_EQ(urlLastPathComponent("https://cdn.example/live/manifest.mpd?x=1"), "manifest.mpd");
    EXPECT_EQ(percentEncodedForFragment("a b%/?#"), "a%20b%25/?%23");
}

}  // namespace
}  // namespace velmora
