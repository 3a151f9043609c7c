/*
 * Mirrors the access port's prompt into the sheet's look and holds the typed PIN until it is
 * replaced or dropped. Change notices from the port run refresh, which is where the prompt and
 * look are set. The confirm and cancel calls act on the port alone, and the sheet follows once the
 * prompt changes.
 */
#include "ui/pin_sheet_view_model.h"

namespace velmora::ui {

PINSheetViewModel::PINSheetViewModel(AccessPort& access, QObject* parent)
    : QObject(parent), access_(access), watch_(access.observe([this](AccessPort::Change) { refresh(); })) {
    refresh();
}

PINSheetViewModel::~PINSheetViewModel() {
    forgetPin();
}

void PINSheetViewModel::forgetPin() {
    // Overwrite the typed PIN before its storage goes.
    pin_.fill(QChar(0));
    pin_.clear();
}

void PINSheetViewModel::refresh() {
    auto next = access_.prompt();
    if (next == prompt_) return;
    // An update for the same TV, such as a new error or waiting state, keeps the typed PIN.
    const bool otherSheet = !next || !prompt_ || next->id() != prompt_->id();
    prompt_ = std::move(next);
    look_ = prompt_ ? pinSheetLook(*prompt_) : PINSheetLook{};
    if (otherSheet && !pin_.isEmpty()) forgetPin();
    Q_EMIT promptChanged();
    // primaryEnabled depends on the prompt too but notifies through pinChanged.
    Q_EMIT pinChanged();
}

void PINSheetViewModel::setPin(const QString& pin) {
    if (pin == pin_) return;
    forgetPin();
    pin_ = pin;
    Q_EMIT pinChanged();
}

void PINSheetViewModel::confirm() {
    if (!prompt_) return;
    switch (pinSheetConfirm(*prompt_, pin_.toStdString())) {
        case PINSheetAction::none:
            return;
        case PINSheetAction::submitPIN:
            access_.submitPrompt(pin_.toStdString());
            return;
        case PINSheetAction::askOnTV:
            access_.startPairing(std::nullopt);
            return;
    }
}

void PINSheetViewModel::cancel() {
    access_.cancelPrompt();
}

void PINSheetViewModel::closed() {
    if (access_.prompt()) access_.cancelPrompt();
}

}  // namespace velmora::ui
