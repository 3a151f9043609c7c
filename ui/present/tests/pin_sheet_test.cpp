/*
 * Checks, with tables of prompts, what the sheet for a TV prompt shows and what its confirm step
 * does. Two builders make prompts on one fixed TV that differ in kind, reason, PIN need and
 * waiting flag. The first test passes them to pinSheetLook, the second to pinSheetConfirm and
 * primaryEnabled together, so the button's state and the action behind it can't drift apart.
 */
#include "ui/present/pin_sheet.h"

#include <gtest/gtest.h>

namespace velmora::ui {
namespace {

using Reason = TVPairingNeed::Reason;

TVPrompt prompt(TVPrompt::Kind kind, bool waiting = false) {
    return {.tv = {.name = "Den", .host = "10.0.0.5", .port = 8080}, .kind = kind, .error = std::nullopt,
            .waiting = waiting};
}

// The pin argument is what splits the rows in two: with it a row expects a text field and "Pair",
// without it no field and "Ask on the Apple TV".
TVPrompt pair(Reason reason, bool pin, bool waiting = false) {
    return prompt(TVPrompt::Kind::pair({.reason = reason, .pinRequired = pin}), waiting);
}

// For a first or forgotten pairing the symbol follows the PIN need, lock.shield with it and
// appletv without. A new identity overrides that: both of its rows expect the warning shield and
// tint, and just the field and button still differ.
TEST(PINSheet, EachKindHasItsSymbolTintTitleFieldAndButton) {
    struct Row {
        TVPrompt prompt;
        const char* symbol;
        SheetTint tint;
        const char* title;
        bool field;
        const char* primary;
    };
    const Row rows[] = {
        {prompt(TVPrompt::Kind::webPIN()), "lock.shield", SheetTint::accent, "Enter the PIN for Den", true, "Continue"},
        {pair(Reason::first, true), "lock.shield", SheetTint::accent, "Pair with Den", true, "Pair"},
        {pair(Reason::first, false), "appletv", SheetTint::accent, "Allow this computer on Den", false,
         "Ask on the Apple TV"},
        {pair(Reason::newIdentity, true), "exclamationmark.shield", SheetTint::warning, "Den has a new identity", true,
         "Pair"},
        {pair(Reason::newIdentity, false), "exclamationmark.shield", SheetTint::warning, "Den has a new identity",
         false, "Ask on the Apple TV"},
        {pair(Reason::forgotten, true), "lock.shield", SheetTint::accent, "Pair with Den again", true, "Pair"},
        {pair(Reason::forgotten, false), "appletv", SheetTint::accent, "Allow this computer on Den again", false,
         "Ask on the Apple TV"},
    };
    for (const auto& row : rows) {
        const auto look = pinSheetLook(row.prompt);
        EXPECT_EQ(look.symbol, row.symbol) << row.title;
        EXPECT_EQ(look.tint, row.tint) << row.title;
        EXPECT_EQ(look.title, row.title);
        EXPECT_EQ(look.pinField, row.field) << row.title;
        EXPECT_EQ(look.primary, row.primary) << row.title;
        // Compared with promptExplanation instead of a literal, so rewording that text needs no
        // change here; what is held is that the sheet shows the same words.
        EXPECT_EQ(look.explanation, promptExplanation(row.prompt)) << row.title;
    }
}

TEST(PINSheet, PrimaryAndReturnActOnlyWhenUsable) {
    struct Row {
        TVPrompt prompt;
        std::string pin;
        PINSheetAction expected;
        const char* why;
    };
    const Row rows[] = {
        {prompt(TVPrompt::Kind::webPIN()), "", PINSheetAction::none, "an empty field does nothing"},
        {prompt(TVPrompt::Kind::webPIN()), "1234", PINSheetAction::submitPIN, "a typed web PIN"},
        {pair(Reason::first, true), "   ", PINSheetAction::submitPIN, "spaces count as typed"},
        {pair(Reason::first, true, true), "1234", PINSheetAction::none, "nothing while waiting"},
        {pair(Reason::first, false), "", PINSheetAction::askOnTV, "no field: ask on the TV"},
        {pair(Reason::forgotten, false, true), "", PINSheetAction::none, "already asking on the TV"},
        {pair(Reason::newIdentity, false), "", PINSheetAction::askOnTV, "a new identity does not ask by itself"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(pinSheetConfirm(row.prompt, row.pin), row.expected) << row.why;
        // Enablement is derived from the expected action, not listed: "1234" on a web PIN expects
        // submitPIN, so the button must be on, while an empty field expects none, so it must be
        // off.
        EXPECT_EQ(primaryEnabled(row.prompt, row.pin), row.expected != PINSheetAction::none) << row.why;
    }
}

}  // namespace
}  // namespace velmora::ui
