/*
 * Derives the sheet's look and the action of its primary button from one prompt. needsPIN decides
 * the field, the enabled state and the action alike, so a sheet without a field never holds its
 * button back for typed text.
 */
#include "ui/present/pin_sheet.h"

namespace velmora::ui {

namespace {

using Reason = TVPairingNeed::Reason;

}  // namespace

bool needsPIN(const TVPrompt& prompt) {
    return prompt.asksPIN();
}

PINSheetLook pinSheetLook(const TVPrompt& prompt) {
    PINSheetLook look{
        .symbol = "lock.shield",
        .tint = SheetTint::accent,
        .title = promptTitle(prompt),
        .explanation = promptExplanation(prompt),
        .pinField = needsPIN(prompt),
        .primary = "Pair",
    };
    // The web PIN returns before prompt.kind.need is read, so it keeps the lock symbol and the
    // accent tint.
    if (prompt.kind.which == TVPrompt::Kind::Case::webPIN) {
        look.primary = "Continue";
        return look;
    }
    if (!look.pinField) {
        look.primary = "Ask on the Apple TV";
        look.symbol = "appletv";
    }
    // This comes after the field check, so the warning shield replaces the TV symbol while the
    // button keeps its words.
    if (prompt.kind.need.reason == Reason::newIdentity) {
        look.symbol = "exclamationmark.shield";
        look.tint = SheetTint::warning;
    }
    return look;
}

bool primaryEnabled(const TVPrompt& prompt, const std::string& pin) {
    if (prompt.waiting) return false;
    return !needsPIN(prompt) || !pin.empty();
}

PINSheetAction pinSheetConfirm(const TVPrompt& prompt, const std::string& pin) {
    // Checked again here, so a call made while the button is disabled does nothing.
    if (!primaryEnabled(prompt, pin)) return PINSheetAction::none;
    return needsPIN(prompt) ? PINSheetAction::submitPIN : PINSheetAction::askOnTV;
}

}  // namespace velmora::ui
