/*
 * Pins how a TV's card looks and when it grows. tvCardLook takes the TV with its selected and
 * playing flags, and where several rules could apply the rows fix which one wins; tvCardScale
 * depends on the pointer and the selection alone.
 */
#include "ui/present/tv_card.h"

#include <gtest/gtest.h>

namespace velmora::ui {
namespace {

TEST(TVCard, StatusSymbolsAndOpacityFollowTheFirstRuleThatHolds) {
    const AppleTV found{.name = "Den", .host = "10.0.0.5", .port = 8080};
    const AppleTV seen{.name = "Den", .host = "10.0.0.5", .port = 8080, .velmoraSeen = true};
    // velmoraSeen stays unset here, yet the card is not dimmed: being added by hand is enough for
    // full opacity.
    const AppleTV byHand{.name = "Attic", .host = "192.168.1.20", .port = 8080, .addedByHand = true};
    struct Row {
        AppleTV tv;
        bool selected, playing;
        TVCardLook expected;
        const char* why;
    };
    // The last text in each look is the name and the status joined by a comma, so it must change
    // whenever the status does.
    const Row rows[] = {
        {found, false, false, {0.55, "", "Open Velmora on the TV", "Den, Open Velmora on the TV"},
         "Velmora never seen: dimmed"},
        {seen, false, false, {1, "", "Velmora ready", "Den, Velmora ready"}, "Velmora seen"},
        {byHand, false, false, {1, "", "192.168.1.20:8080", "Attic, 192.168.1.20:8080"}, "hand-added: its address"},
        {byHand, false, true, {1, "waveform", "Playing", "Attic, Playing"}, "playing beats the address"},
        {seen, true, false, {1, "checkmark.circle.fill", "Velmora ready", "Den, Velmora ready"}, "chosen"},
        {seen, true, true, {1, "waveform", "Playing", "Den, Playing"}, "chosen and playing: the waveform"},
    };
    for (const auto& row : rows) EXPECT_EQ(tvCardLook(row.tv, row.selected, row.playing), row.expected) << row.why;
}

TEST(TVCard, OnlyAnUnchosenCardGrowsUnderThePointer) {
    // The first argument is the pointer being over the card, the second the card being chosen.
    EXPECT_EQ(tvCardScale(true, false), 1.02);
    EXPECT_EQ(tvCardScale(true, true), 1);
    EXPECT_EQ(tvCardScale(false, false), 1);
}

}  // namespace
}  // namespace velmora::ui
