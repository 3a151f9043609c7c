/*
 * Words the play screen's banners from a search problem or a pending source, with the platform's
 * own terms where they differ.
 */
#include "ui/present/banners.h"

#include "model/send_controller.h"
#include "ui/present/platform_words.h"
#include "ui/present/play_screen.h"

namespace velmora::ui {

namespace {

constexpr std::int32_t serviceNotRunning = -65555;

}  // namespace

DiscoveryTexts discoveryTexts(const TVBrowser::Problem& problem) {
    const std::string code = browseProblemCode(problem);
    // Tested before the code, so a denied search gets this text whatever error number came with
    // it.
    if (problem.type == TVBrowser::Problem::Type::localNetworkDenied) {
        return {"Velmora Companion can't look on the local network",
                "The system refused the search. Apple TVs added by address still work."};
    }
    if (problem.code == serviceNotRunning) {
        return {platformText("browseNotRunning") + " (error " + code + ")", platformText("browseNotRunningDetail")};
    }
    return {"Bonjour couldn't look for Apple TVs (error " + code + ")", "Add the Apple TV by address, or look again."};
}

std::string pendingText(const std::string& pending) {
    // Wraps the source in a temporary entry so that the banner names it by the title recentTitle()
    // gives.
    return recentTitle({.path = pending, .date = 0}) + " is ready. Choose an Apple TV to play it.";
}

}  // namespace velmora::ui
