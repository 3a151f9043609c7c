/*
 * Checks the banner texts for discovery problems and for an item waiting for an Apple TV.
 */
#include "ui/present/banners.h"

#include <gtest/gtest.h>

namespace velmora::ui {
namespace {

using Problem = TVBrowser::Problem;

TEST(Banners, EachDiscoveryProblemHasItsTexts) {
    struct Row {
        Problem problem;
        DiscoveryTexts expected;
    };
    // The two `failed` rows differ only in their code, so the code alone chooses between the
    // advice about the Bonjour service and the general one. Both titles repeat the code; the
    // refused search shows none.
    const Row rows[] = {
        {{Problem::Type::localNetworkDenied, -65570},
         {"Velmora Companion can't look on the local network",
          "The system refused the search. Apple TVs added by address still work."}},
        {{Problem::Type::failed, -65555},
         {"Bonjour isn't running on this computer (error -65555)",
          "Install or start avahi-daemon, the system's Bonjour service, then look again. Apple TVs added by address "
          "still work."}},
        {{Problem::Type::failed, -65537},
         {"Bonjour couldn't look for Apple TVs (error -65537)", "Add the Apple TV by address, or look again."}},
    };
    for (const auto& row : rows) EXPECT_EQ(discoveryTexts(row.problem), row.expected) << row.expected.title;
}

TEST(Banners, APendingItemIsNamedByItsTitle) {
    // The title is the last part of the path without its extension, so "/films/Concert.mkv" gives
    // "Concert"; a URL is treated the same way.
    EXPECT_EQ(pendingText("/films/Concert.mkv"), "Concert is ready. Choose an Apple TV to play it.");
    EXPECT_EQ(pendingText("https://h/shows/Launch.m3u8"), "Launch is ready. Choose an Apple TV to play it.");
}

}  // namespace
}  // namespace velmora::ui
