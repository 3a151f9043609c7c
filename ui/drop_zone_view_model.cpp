/*
 * Derives the drop zone's texts from the app's chosen TV, the known TVs and the sender's current
 * item, and sends a dropped or picked video to the app's play. Three watches filter the ports'
 * changes down to those that matter and call refresh, which rebuilds everything from the ports.
 */
#include "ui/drop_zone_view_model.h"

#include <QPointer>

#include "ui/main_view_model.h"

namespace velmora::ui {

DropZoneViewModel::DropZoneViewModel(Screens& screens, QObject* parent) : QObject(parent), screens_(screens) {
    appWatch_ = screens_.app.observe([this](AppPort::Change change) {
        if (change == AppPort::Change::selectedTV) refresh();
    });
    tvsWatch_ = screens_.tvs.observe([this](TVBrowserPort::Change change) {
        if (change == TVBrowserPort::Change::discovered || change == TVBrowserPort::Change::manual) refresh();
    });
    senderWatch_ = screens_.sender.observe([this](SenderPort::Change change) {
        if (change == SenderPort::Change::current) refresh();
    });
    refresh();
}

void DropZoneViewModel::refresh() {
    const auto chosen = screens_.app.selectedTV();
    const bool compact = screens_.sender.current().has_value();
    auto next = dropZoneTexts({
        .chosenTV = chosen ? std::optional(chosen->name) : std::nullopt,
        .anyTV = !screens_.tvs.allTVs().empty(),
        .compact = compact,
    });
    // compact_ is compared separately because a change of layout must be signalled even when the
    // texts come out equal.
    if (next == texts_ && compact == compact_) return;
    texts_ = std::move(next);
    compact_ = compact;
    Q_EMIT textsChanged();
}

bool DropZoneViewModel::drop(const QString& uriList, const QStringList& urls) {
    std::vector<std::string> dropped;
    if (!uriList.isEmpty()) {
        dropped = uriListEntries(uriList.toStdString());
    } else {
        for (const auto& url : urls) dropped.push_back(url.toStdString());
    }
    // At most one entry of a drop is played, and a drop with nothing playable returns false
    // without touching the app.
    const auto url = firstPlayableDrop(dropped);
    if (url) screens_.app.play(*url);
    return url.has_value();
}

void DropZoneViewModel::chooseVideo() {
    // The panel may answer after this object is gone, so the callback holds a QPointer, which
    // turns null then. A cancelled panel gives no paths.
    screens_.panels.choose(videoPanelRequest(), [self = QPointer(this)](std::vector<std::string> paths) {
        if (self && !paths.empty()) self->screens_.app.play(paths.front());
    });
}

void DropZoneViewModel::openLinkWindow() {
    screens_.windows.open("link");
}

}  // namespace velmora::ui
