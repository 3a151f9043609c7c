/*
 * Folds the state of three ports into one set of display values and signals QML only when those
 * values differ. Port notifications act merely as triggers: refresh() rereads its inputs in full,
 * whatever the change was, so nothing is patched piecemeal. Requests from the screen go out to the
 * ports without touching the stored pieces.
 */
#include "ui/play_view_model.h"

#include "ui/present/banners.h"

namespace velmora::ui {

PlayViewModel::PlayViewModel(Screens& screens, QObject* parent)
    : QObject(parent),
      screens_(screens),
      strip_(screens),
      dropZone_(screens),
      nowPlaying_(screens),
      recents_(screens),
      addTV_(screens.tvs),
      pinSheet_(screens.senderAccess) {
    // Of the app port's changes only these two affect what refresh() reads; running it for
    // cacheBytes, say, would recompute the same result.
    appWatch_ = screens_.app.observe([this](AppPort::Change change) {
        if (change == AppPort::Change::pendingFile || change == AppPort::Change::selectedTV) refresh();
    });
    tvsWatch_ = screens_.tvs.observe([this](TVBrowserPort::Change) { refresh(); });
    senderWatch_ = screens_.sender.observe([this](SenderPort::Change change) {
        if (change == SenderPort::Change::phase || change == SenderPort::Change::current) refresh();
    });
    // Fills the pieces from the state that already exists, without waiting for a change.
    refresh();
}

void PlayViewModel::refresh() {
    const auto pending = screens_.app.pendingFile();
    const auto phase = screens_.sender.phase();
    const auto problem = screens_.tvs.discoveryProblem();
    auto pieces = playScreenPieces({
        .pendingFile = pending.has_value(),
        .tvSelected = screens_.app.selectedTV().has_value(),
        .phase = phase.which,
        .current = screens_.sender.current().has_value(),
        .isBrowsing = screens_.tvs.isBrowsing(),
        .anyTV = !screens_.tvs.allTVs().empty(),
        .anyDiscovered = !screens_.tvs.discovered().empty(),
        .discoveryProblem = problem,
        .problems = screens_.tvs.problems(),
    });
    const auto texts = problem ? discoveryTexts(*problem) : DiscoveryTexts{};
    const QString pendingText = pending ? qText(ui::pendingText(*pending)) : QString();
    const QString phaseText = qText(phase.text);
    // playScreenPieces() learns only whether a file is pending, so swapping one pending file for
    // another can leave the pieces equal; comparing the texts catches that.
    if (pieces == pieces_ && qText(texts.title) == discoveryTitle_ && qText(texts.detail) == discoveryDetail_ &&
        pendingText == pendingText_ && phaseText == phaseText_) {
        return;
    }
    pieces_ = std::move(pieces);
    discoveryTitle_ = qText(texts.title);
    discoveryDetail_ = qText(texts.detail);
    pendingText_ = pendingText;
    phaseText_ = phaseText;
    // Emitted after the new values are stored, because bindings reread the getters during the
    // signal.
    Q_EMIT piecesChanged();
}

void PlayViewModel::setAddingTV(bool adding) {
    if (adding == addingTV_) return;
    addingTV_ = adding;
    // Resets on opening, not on closing, and before the signal shows the change to QML.
    if (adding) addTV_.reset();
    Q_EMIT addingTVChanged();
}

void PlayViewModel::dismissFailure() {
    screens_.sender.dismissFailure();
}

void PlayViewModel::dismissPending() {
    screens_.app.dismissPendingFile();
}

void PlayViewModel::lookAgain() {
    screens_.tvs.stopBrowsing();
    screens_.tvs.startBrowsing();
}

}  // namespace velmora::ui
