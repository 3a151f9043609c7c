#pragma once

// What the pairing and PIN sheet shows for a prompt, and what its keys and buttons do.
// The play screen and the Locations screen present the same sheet over their own access.
//
//   pinSheetLook(prompt).primary            // "Pair", "Continue" or "Ask on the Apple TV"
//   pinSheetConfirm(prompt, "")             // PINSheetAction::none while a PIN is asked for
//   pinSheetConfirm(allowPrompt, "")        // PINSheetAction::askOnTV

#include <string>

#include "model/tv_access.h"

namespace velmora::ui {

enum class SheetTint { accent, warning };

struct PINSheetLook {
    std::string symbol;  // a name of ui/symbols.tsv
    SheetTint tint = SheetTint::accent;
    std::string title;
    std::string explanation;
    bool pinField = false;
    std::string primary;
    bool operator==(const PINSheetLook&) const = default;
};

PINSheetLook pinSheetLook(const TVPrompt& prompt);

// The web PIN, or pairing with a PIN.
bool needsPIN(const TVPrompt& prompt);
// Never while waiting; with a PIN field only once something is typed (spaces count).
bool primaryEnabled(const TVPrompt& prompt, const std::string& pin);

enum class PINSheetAction { none, submitPIN, askOnTV };
// What the primary button (and Return, which is bound to it) does now: the typed text goes
// on unchanged, untrimmed.
PINSheetAction pinSheetConfirm(const TVPrompt& prompt, const std::string& pin);

}  // namespace velmora::ui
