/*
 * Keeps the recents rows and the state that all tiles share in step with three observed ports.
 * Changes to the recents or the current item rebuild the rows; changes to the chosen TV or the
 * known TVs touch just the tooltip and the enabled flag. Thumbnails arrive later through a
 * callback, and the set of asked paths links the two: it stops repeated requests and tells whether
 * an answer is still wanted.
 */
#include "ui/recents_view_model.h"

#include <QPointer>
#include <QUrl>

#include "ui/present/recents.h"

namespace velmora::ui {

RecentsViewModel::RecentsViewModel(Screens& screens, QObject* parent)
    : KeyedListViewModel({"key", "title", "link", "date", "thumbnail"}, parent), screens_(screens) {
    senderWatch_ = screens_.sender.observe([this](SenderPort::Change change) {
        if (change == SenderPort::Change::recents || change == SenderPort::Change::current) refresh();
    });
    appWatch_ = screens_.app.observe([this](AppPort::Change change) {
        if (change == AppPort::Change::selectedTV) refreshTiles();
    });
    tvsWatch_ = screens_.tvs.observe([this](TVBrowserPort::Change change) {
        if (change == TVBrowserPort::Change::discovered || change == TVBrowserPort::Change::manual) refreshTiles();
    });
    refresh();
    refreshTiles();
}

QString RecentsViewModel::title() const {
    return recentsTitle;
}

void RecentsViewModel::refresh() {
    const auto shown = shownRecents(screens_.sender.recents(), currentRecentKey(screens_.sender.current()));
    const auto now = screens_.now();
    std::vector<QVariantMap> rows;
    for (const auto& recent : shown) {
        const auto look = recentTileLook(recent, now);
        const QString key = qText(recent.path);
        // The picture is carried over from the old row, because a path already asked for is not
        // asked again and would otherwise lose it on each rebuild.
        const int existing = indexOf(key);
        rows.push_back({
            {"key", key},
            {"title", qText(look.title)},
            {"link", look.link},
            {"date", qText(look.date)},
            {"thumbnail", existing >= 0 ? this->rows()[existing].value("thumbnail") : QVariant(QString())},
        });
    }
    // The rows go in before any request, so an answer finds its row.
    update(std::move(rows));
    // A tile asks once while it is shown; links get none from the model, so they never ask.
    std::set<std::string> stillShown;
    for (const auto& recent : shown) {
        stillShown.insert(recent.path);
        if (!asked_.contains(recent.path) && recent.path.starts_with('/')) askThumbnail(recent.path);
    }
    // Forgetting the paths no longer shown lets a tile that comes back ask afresh.
    std::erase_if(asked_, [&](const std::string& path) { return !stillShown.contains(path); });
}

void RecentsViewModel::askThumbnail(const std::string& path) {
    asked_.insert(path);
    screens_.app.thumbnail(path, [self = QPointer(this), path](std::optional<std::string> picture) {
        // A tile that went away meanwhile drops the answer.
        if (!self || !self->asked_.contains(path)) return;
        // No picture gives an empty string, and the path stays marked as asked.
        self->setField(qText(path), "thumbnail",
                       picture ? QUrl::fromLocalFile(qText(*picture)).toString() : QString());
    });
}

void RecentsViewModel::refreshTiles() {
    const auto chosen = screens_.app.selectedTV();
    const QString tooltip = qText(recentTooltip(chosen ? std::optional(chosen->name) : std::nullopt));
    const bool enabled = !screens_.tvs.allTVs().empty();
    // One signal serves both properties, so it is held back only when neither changed.
    if (tooltip == tooltip_ && enabled == enabled_) return;
    tooltip_ = tooltip;
    enabled_ = enabled;
    Q_EMIT tilesChanged();
}

void RecentsViewModel::play(const QString& path) {
    // Looks the path up in the sender's current recents; one that has gone meanwhile plays
    // nothing.
    for (const auto& recent : screens_.sender.recents()) {
        if (qText(recent.path) == path) {
            screens_.app.play(recentSource(recent));
            return;
        }
    }
}

}  // namespace velmora::ui
