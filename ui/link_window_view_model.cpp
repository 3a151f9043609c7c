/*
 * Works out the status line and whether "Play" is possible from the typed text, the selected TV
 * and the known TVs. Edits and changes of either TV source end in the same recalculation, which
 * signals only when a result differs.
 */
#include "ui/link_window_view_model.h"

namespace velmora::ui {

LinkWindowViewModel::LinkWindowViewModel(Screens& screens, QObject* parent) : QObject(parent), screens_(screens) {
    appWatch_ = screens_.app.observe([this](AppPort::Change change) {
        if (change == AppPort::Change::selectedTV) refresh();
    });
    tvsWatch_ = screens_.tvs.observe([this](TVBrowserPort::Change) { refresh(); });
    refresh();
}

void LinkWindowViewModel::setText(const QString& text) {
    std::string next = text.toStdString();
    if (next == text_) return;
    text_ = std::move(next);
    Q_EMIT textChanged();
    refresh();
}

void LinkWindowViewModel::refresh() {
    const auto tvs = screens_.tvs.allTVs();
    LinkStatus status = linkStatus(text_, screens_.app.selectedTV(), tvs);
    const bool canPlay = canPlayLink(text_, tvs);
    if (status == status_ && canPlay == canPlay_) return;
    status_ = std::move(status);
    canPlay_ = canPlay;
    Q_EMIT statusChanged();
}

void LinkWindowViewModel::prefill() {
    if (const auto text = linkPrefill(text_, screens_.clipboard.text())) setText(qText(*text));
}

// Tests the link and the TV list afresh instead of relying on canPlay_. On false the text stays in
// the field; on true, emptying it also recalculates the status.
bool LinkWindowViewModel::play() {
    const auto url = normalizedLinkURL(text_);
    if (!url || screens_.tvs.allTVs().empty()) return false;
    screens_.app.play(std::string(url->buffer()));
    setText({});
    return true;
}

}  // namespace velmora::ui
