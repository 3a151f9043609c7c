/*
 * Keeps the address card's texts in step with the sharing server and handles its copy and open
 * actions. App changes lead to refresh(), which rebuilds the whole card and signals only when it
 * differs. Copying also sets a mark that a delayed call clears later.
 */
#include "ui/address_card_view_model.h"

#include <QCoreApplication>
#include <QTimer>

namespace velmora::ui {

void QtDelayedCalls::after(std::chrono::milliseconds delay, std::function<void()> call) {
    // The application object as context runs the call on its thread, but does not tie it to a view
    // model's lifetime.
    QTimer::singleShot(delay, QCoreApplication::instance(), std::move(call));
}

// self_ holds a pointer to this object in shared storage; delayed calls keep only weak references,
// which expire when the view model goes.
AddressCardViewModel::AddressCardViewModel(Screens& screens, DelayedCalls& delays, QObject* parent)
    : QObject(parent), screens_(screens), delays_(delays), self_(std::make_shared<AddressCardViewModel*>(this)) {
    appWatch_ = screens_.app.observe([this](AppPort::Change change) {
        if (change == AppPort::Change::serverPort || change == AppPort::Change::serverError ||
            change == AppPort::Change::shareStatus) {
            refresh();
        }
    });
    // The observer reports later changes only, so the first card is built here.
    refresh();
}

QString AddressCardViewModel::which() const {
    switch (texts_.which) {
        case AddressCardTexts::Case::starting:
            return "starting";
        case AddressCardTexts::Case::status:
            return "status";
        case AddressCardTexts::Case::byHand:
            return "byHand";
    }
    return "starting";
}

QStringList AddressCardViewModel::steps() const {
    QStringList steps;
    for (const auto& step : texts_.steps) steps.append(qText(step));
    return steps;
}

void AddressCardViewModel::refresh() {
    auto next = addressCard({
        .serverURL = screens_.app.serverURL(),
        .ipURL = screens_.app.ipURL(),
        .serverError = screens_.app.serverError(),
        .status = screens_.app.shareStatus(),
        .computerName = screens_.app.computerName(),
    });
    if (next == texts_) return;
    texts_ = std::move(next);
    Q_EMIT cardChanged();
}

void AddressCardViewModel::setCopied(bool copied) {
    if (copied == copied_) return;
    copied_ = copied;
    Q_EMIT copiedChanged();
}

void AddressCardViewModel::copyAddress() {
    if (!texts_.address) return;
    screens_.clipboard.setText(*texts_.address);
    setCopied(true);
    // Each click resets the mark on its own time; a later click does not put an earlier reset off.
    delays_.after(std::chrono::duration_cast<std::chrono::milliseconds>(copyMarkTime),
                  [weak = std::weak_ptr<AddressCardViewModel*>(self_)] {
                      // If the view model was destroyed while the delay ran, the lock fails and
                      // nothing is touched.
                      if (auto alive = weak.lock()) (*alive)->setCopied(false);
                  });
}

void AddressCardViewModel::openInBrowser() {
    // The dereference relies on opensInBrowser() holding only when the card has an address.
    if (opensInBrowser()) screens_.opener.open(*texts_.address);
}

}  // namespace velmora::ui
