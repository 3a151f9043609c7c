/*
 * Merges the TV list, the selected TV and the sender's current state into one row map per TV. Any
 * relevant change rebuilds all the rows in refresh() and hands them to the base class's update().
 * The list kept in tvs_ also turns the ids QML sends back into TVs for select(), remove() and
 * forget().
 */
#include "ui/tv_strip_view_model.h"

#include "ui/present/tv_card.h"

namespace velmora::ui {

// These are the same nine names that refresh() writes into each row, so keep the two lists in
// step.
TVStripViewModel::TVStripViewModel(Screens& screens, QObject* parent)
    : KeyedListViewModel({"key", "name", "status", "accessibleName", "symbolOpacity", "stateSymbol", "selected",
                          "playing", "addedByHand"},
                         parent),
      screens_(screens) {
    tvsWatch_ = screens_.tvs.observe([this](TVBrowserPort::Change change) {
        if (change == TVBrowserPort::Change::discovered || change == TVBrowserPort::Change::manual) refresh();
    });
    appWatch_ = screens_.app.observe([this](AppPort::Change change) {
        if (change == AppPort::Change::selectedTV) refresh();
    });
    senderWatch_ = screens_.sender.observe([this](SenderPort::Change change) {
        if (change == SenderPort::Change::current) refresh();
    });
    // Fills the rows at once rather than waiting for a first change.
    refresh();
}

void TVStripViewModel::refresh() {
    tvs_ = screens_.tvs.allTVs();
    const auto chosen = screens_.app.selectedTV();
    const auto current = screens_.sender.current();
    std::vector<QVariantMap> rows;
    rows.reserve(tvs_.size());
    for (const auto& tv : tvs_) {
        // Selected and playing are worked out separately: with TV A chosen while B plays, A's row
        // has only the first and B's only the second. With nothing chosen, no row is selected.
        const bool selected = chosen && chosen->id() == tv.id();
        const bool playing = current && current->tv.id() == tv.id();
        const auto look = tvCardLook(tv, selected, playing);
        rows.push_back({
            {"key", qText(tv.id())},
            {"name", qText(tv.name)},
            {"status", qText(look.status)},
            {"accessibleName", qText(look.accessibleName)},
            {"symbolOpacity", look.symbolOpacity},
            {"stateSymbol", qText(look.stateSymbol)},
            {"selected", selected},
            {"playing", playing},
            {"addedByHand", tv.addedByHand},
        });
    }
    update(std::move(rows));
}

// Returns a copy, which stays valid even if the caller's next port call leads to refresh()
// replacing tvs_. Ids are compared in their qText form, the one the rows carry.
std::optional<AppleTV> TVStripViewModel::find(const QString& id) const {
    for (const auto& tv : tvs_) {
        if (qText(tv.id()) == id) return tv;
    }
    return std::nullopt;
}

void TVStripViewModel::select(const QString& id) {
    if (const auto tv = find(id)) screens_.app.selectTV(*tv);
}

// An unknown id or a TV not added by hand is ignored, whatever the menu offered.
void TVStripViewModel::remove(const QString& id) {
    if (const auto tv = find(id); tv && tv->addedByHand) screens_.tvs.removeManualTV(*tv);
}

void TVStripViewModel::forget(const QString& id) {
    const auto tv = find(id);
    if (!tv) return;
    screens_.tvs.saveWebPIN(std::nullopt, *tv);
    screens_.app.forgetTVPairing(*tv);
}

}  // namespace velmora::ui
