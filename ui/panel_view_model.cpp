/*
 * Feeds the tray panel straight from the ports: getters compute their value on each call, and a
 * change in an observed port raises the one signal `changed`, on which QML reads them again. The
 * actions work the other way, turning a picker index or a button press into a port call. pick and
 * updateAction first rebuild the list or row they act on, so they go by the state at the time of
 * the press.
 */
#include "ui/panel_view_model.h"

#include <QPointer>

#include "model/app_model.h"
#include "ui/main_view_model.h"
#include "ui/present/panel.h"

namespace velmora::ui {

// The card isn't observed here: its properties carry their own signals, and the pointer to it
// stays the same.
PanelViewModel::PanelViewModel(Screens& screens, NowPlayingViewModel& card, QObject* parent)
    : QObject(parent), screens_(screens), card_(card) {
    // The panel is small: any change redraws it whole.
    appWatch_ = screens_.app.observe([this](AppPort::Change) { Q_EMIT changed(); });
    senderWatch_ = screens_.sender.observe([this](SenderPort::Change) { Q_EMIT changed(); });
    tvsWatch_ = screens_.tvs.observe([this](TVBrowserPort::Change) { Q_EMIT changed(); });
    updatesWatch_ = screens_.updates.observe([this](UpdatesPort::Change) { Q_EMIT changed(); });
    libraryWatch_ = screens_.library.observe([this](LibraryPort::Change) { Q_EMIT changed(); });
    settingsWatch_ = screens_.settings.observe([this](SettingsPort::Change) { Q_EMIT changed(); });
}

QString PanelViewModel::statusLine() const {
    // The inputs come from the app, settings and library ports, all observed above. A value from a
    // further port would need its own watch, or the line would go stale.
    return qText(menuStatusLine({.port = screens_.app.serverPort(),
                                 .error = screens_.app.serverError(),
                                 .sharingEnabled = screens_.settings.sharingEnabled(),
                                 .shareCount = static_cast<std::int64_t>(screens_.library.shares().size())}));
}

bool PanelViewModel::hasProgress() const { return panelProgress(screens_.sender.status()).has_value(); }

// 0 also stands for no progress at all; hasProgress tells the two apart.
double PanelViewModel::progress() const { return panelProgress(screens_.sender.status()).value_or(0); }

QStringList PanelViewModel::pickerTitles() const {
    QStringList titles;
    // pickerIndex, tvChoices and pick count positions in this same list, so all four must build it
    // from the same arguments.
    for (const auto& item : pickerItems(screens_.app.selectedTV(), screens_.tvs.allTVs())) titles.append(qText(item.title));
    return titles;
}

int PanelViewModel::pickerIndex() const {
    const auto selected = screens_.app.selectedTV();
    if (!selected) return 0;  // "Choose…"
    const auto items = pickerItems(selected, screens_.tvs.allTVs());
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].value == selected->id()) return static_cast<int>(i);
    }
    // The selected TV matches no item; -1 is a Qt combo box's index for no selection.
    return -1;
}

QVariantList PanelViewModel::tvChoices() const {
    const auto selected = screens_.app.selectedTV();
    const auto items = pickerItems(selected, screens_.tvs.allTVs());
    QVariantList choices;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Skipping leaves the indices alone: for "Choose…", A and B the menu gets A with 1 and B
        // with 2, which pick() then finds in the full list.
        if (items[i].value.empty()) continue;  // "Choose…" is no choice in a menu
        choices.append(QVariantMap{
            {"title", qText(items[i].title)},
            {"index", static_cast<int>(i)},
            {"chosen", selected && selected->id() == items[i].value},
        });
    }
    return choices;
}

void PanelViewModel::pick(int index) {
    const auto tvs = screens_.tvs.allTVs();
    const auto items = pickerItems(screens_.app.selectedTV(), tvs);
    // The list may have shrunk since QML read it, and -1 can come from a picker without a
    // selection. With three items, 0 to 2 pass.
    if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return;
    // Looks the value up in the same `tvs` the items were built from, so both agree on which TVs
    // exist.
    const auto tv = pickedTV(items[static_cast<std::size_t>(index)].value, tvs);
    // Choosing the TV already chosen stores nothing new.
    if (tv && tv != screens_.app.selectedTV()) screens_.app.selectTV(*tv);
}

QString PanelViewModel::noTVText() const { return qText(noTVLabel(screens_.tvs.discoveryProblem()).text); }

QString PanelViewModel::noTVSymbol() const { return qText(noTVLabel(screens_.tvs.discoveryProblem()).symbol); }

bool PanelViewModel::updateShown() const {
    // The row is missing when there is nothing to show; text and button are then empty and
    // updateAction does nothing.
    return updateRow(screens_.updates.ready(), screens_.updates.waiting()).has_value();
}

QString PanelViewModel::updateText() const {
    const auto row = updateRow(screens_.updates.ready(), screens_.updates.waiting());
    return row ? qText(row->text) : QString();
}

QString PanelViewModel::updateButton() const {
    const auto row = updateRow(screens_.updates.ready(), screens_.updates.waiting());
    return row ? qText(row->button) : QString();
}

void PanelViewModel::updateAction() {
    const auto row = updateRow(screens_.updates.ready(), screens_.updates.waiting());
    if (!row) return;
    if (row->action == UpdateRow::Action::restart) {
        screens_.updates.installUpdateNow();
    } else {
        screens_.updates.checkForUpdates();
    }
}

QString PanelViewModel::transcodesText() const {
    return qText(transcodesLine(static_cast<std::int64_t>(activeTranscodeCount(screens_.app.sessions()))).value_or(""));
}

bool PanelViewModel::transcoding() const { return activeTranscodeCount(screens_.app.sessions()) > 0; }

QString PanelViewModel::traySymbol() const { return transcoding() ? "bolt.horizontal.fill" : "bolt.fill"; }

void PanelViewModel::playVideo() {
    // The chooser answers later; the panel may be gone by then.
    screens_.panels.choose(videoPanelRequest(), [self = QPointer(this)](std::vector<std::string> paths) {
        // Only the first path is played, even if several come back.
        if (self && !paths.empty()) self->screens_.app.play(paths.front());
    });
}

}  // namespace velmora::ui
