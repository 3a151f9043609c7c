/*
 * Presents the locations of the selected TV: two row models, the TV chooser, the subtitles account
 * and the prompt. Nearly all of it is computed from the ports when a getter is called; only the
 * rows, whether the screen is shown and the last loaded TV are kept here. Port changes arrive
 * through the observers, which rebuild rows where needed and emit the signals that make QML read
 * the getters again. Loading is tied to the screen: it happens when the screen appears, when
 * another TV is chosen while it shows, or on request.
 */
#include "ui/locations_view_model.h"

#include "ui/keyed_rows.h"
#include "ui/present/location_rows.h"
#include "ui/present/locations.h"

namespace velmora::ui {

namespace {

using Change = LocationsPort::Change;

// Gathers what locationsContent() needs to decide which parts show, so the three content getters
// and rebuildRows() judge by the same state. A subtitles state counts as present as soon as the
// optional holds a value, whatever is in it.
LocationsState locationsState(const Screens& screens) {
    const auto& locations = screens.locations;
    const auto tv = screens.app.selectedTV();
    return {
        .tvName = tv ? std::optional(tv->name) : std::nullopt,
        .isLoading = locations.isLoading(),
        .listError = locations.listError(),
        .anyServers = !locations.servers().empty(),
        .streamsError = locations.streamsError(),
        .anyStreams = !locations.streams().empty(),
        .anySubtitles = locations.subtitles().has_value(),
        .subtitlesError = locations.subtitlesError(),
    };
}

// Maps, so that a QML delegate can read each badge's values by name. Renaming a key here breaks
// such a delegate without a compile error.
QVariantList badgeMaps(const std::vector<RowBadge>& badges) {
    QVariantList maps;
    for (const auto& badge : badges) {
        maps.append(
            QVariantMap{{"text", qText(badge.text)}, {"symbol", qText(badge.symbol)}, {"accent", badge.accent}});
    }
    return maps;
}

// Rows keyed by entry id; a divider follows every row but the one whose id is the last's.
template <typename Entry, typename Describe>
std::vector<LocationRowsModel::Row> rowsOf(const std::vector<Entry>& entries, Describe describe) {
    std::vector<LocationRowsModel::Row> rows;
    rows.reserve(entries.size());
    for (const auto& entry : entries) {
        // The callback supplies only the symbol and the badges. The id, name, address line and
        // divider are the same for servers and streams and are written after it, overwriting
        // anything it put there.
        LocationRowsModel::Row row = describe(entry);
        row.id = qText(entry.id);
        row.name = qText(entry.name);
        row.addressLine = qText(addressLine(entry.username, entry.address));
        row.divider = entry.id != entries.back().id;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Without a subtitles state the card is made from a default one, so the account getters work
// before anything has loaded.
AccountCard currentAccountCard(const Screens& screens) {
    const auto& locations = screens.locations;
    return accountCard(locations.subtitles().value_or(OpenSubtitlesState{}), screens.app.selectedTV().has_value(),
                       locations.subtitlesPhase(), locations.isEditingSubtitles());
}

// The names are what QML compares with, so they must stay in step with it. There is no default
// case, which lets the compiler warn about an enumerator that was added but not named; the empty
// string covers values outside the enum.
QString contentName(ServersContent content) {
    switch (content) {
        case ServersContent::chooseTV:
            return "chooseTV";
        case ServersContent::error:
            return "error";
        case ServersContent::list:
            return "list";
        case ServersContent::empty:
            return "empty";
    }
    return "";
}
QString contentName(StreamsContent content) {
    switch (content) {
        case StreamsContent::hidden:
            return "hidden";
        case StreamsContent::error:
            return "error";
        case StreamsContent::list:
            return "list";
        case StreamsContent::empty:
            return "empty";
    }
    return "";
}
QString contentName(SubtitlesContent content) {
    switch (content) {
        case SubtitlesContent::hidden:
            return "hidden";
        case SubtitlesContent::error:
            return "error";
        case SubtitlesContent::account:
            return "account";
        case SubtitlesContent::nothing:
            return "nothing";
    }
    return "";
}

}  // namespace

void LocationRowsModel::setRows(std::vector<Row> rows) {
    // The same ids in the same order update in place; anything else resets. Ids a, b with a new
    // name for b give one dataChanged for row 1, while a, b, c resets the model, although only one
    // row was added.
    replaceKeyedRows(
        rows_, std::move(rows), [](const Row& row) { return row.id; },
        [this](const auto& apply) {
            beginResetModel();
            apply();
            endResetModel();
        },
        [this](std::size_t i) {
            const auto changed = index(static_cast<int>(i));
            // No roles are named, so views read the whole row again.
            Q_EMIT dataChanged(changed, changed);
        });
}

int LocationRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant LocationRowsModel::data(const QModelIndex& index, int role) const {
    // Also keeps out an index left over from a longer list, which would otherwise read past the
    // end of rows_.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& row = rows_[index.row()];
    switch (role) {
        case symbol:
            return row.symbol;
        case name:
            return row.name;
        case addressLine:
            return row.addressLine;
        case badges:
            return row.badges;
        case divider:
            return row.divider;
        default:
            return {};
    }
}

QHash<int, QByteArray> LocationRowsModel::roleNames() const {
    return {{symbol, "symbol"}, {name, "name"}, {addressLine, "addressLine"}, {badges, "badges"}, {divider, "divider"}};
}

LocationsViewModel::LocationsViewModel(Screens& screens, QObject* parent)
    : QObject(parent), screens_(screens), addLocation_(std::make_unique<AddLocationViewModel>(screens)),
      addStream_(std::make_unique<AddStreamViewModel>(screens)),
      subtitles_(std::make_unique<OpenSubtitlesViewModel>(screens)),
      pinSheet_(screens.locationsAccess) {
    // The observers below rebuild rows in answer to a change, so the state that is already there
    // has to be picked up here.
    rebuildRows();
    locationsWatch_ = screens_.locations.observe([this](Change change) {
        switch (change) {
            case Change::servers:
            case Change::streams:
            case Change::listError:
            case Change::streamsError:
            case Change::isLoading:
                // Which lists show follows these too.
                rebuildRows();
                Q_EMIT contentChanged();
                break;
            case Change::lastAdded:
            case Change::subtitlesError:
                Q_EMIT contentChanged();
                break;
            // The subtitles state goes into both the choice of content and the account card, hence
            // two signals.
            case Change::subtitles:
                Q_EMIT contentChanged();
                Q_EMIT accountChanged();
                break;
            case Change::subtitlesPhase:
                Q_EMIT accountChanged();
                break;
            // These flags decide more than which sheet is open: promptOwner() reads all three, and
            // the account card depends on isEditingSubtitles. Dropping one of the signals would
            // leave a stale value in QML.
            case Change::isAdding:
            case Change::isAddingStream:
            case Change::isEditingSubtitles:
                Q_EMIT sheetsChanged();
                Q_EMIT accountChanged();
                Q_EMIT promptChanged();
                break;
            default:
                break;
        }
    });
    // Another TV touches nearly everything here. The rows are rebuilt before the signals, so a
    // handler that reads them finds the new ones, and the load is asked for last.
    appWatch_ = screens_.app.observe([this](AppPort::Change change) {
        if (change != AppPort::Change::selectedTV) return;
        rebuildRows();
        Q_EMIT tvChanged();
        Q_EMIT chooserChanged();
        Q_EMIT contentChanged();
        Q_EMIT accountChanged();
        tvMayHaveChanged();
    });
    // Changes in the known TVs reach only the chooser; the lists depend on the selected TV.
    tvsWatch_ = screens_.tvs.observe([this](TVBrowserPort::Change) { Q_EMIT chooserChanged(); });
    accessWatch_ = screens_.locationsAccess.observe([this](AccessPort::Change) { Q_EMIT promptChanged(); });
}

// Defaulted here and not in the class because unique_ptr needs the complete sheet types to delete
// them, and this file has them.
LocationsViewModel::~LocationsViewModel() = default;

QString LocationsViewModel::heading() const {
    const auto tv = screens_.app.selectedTV();
    return qText(serversHeading(tv ? std::optional(tv->name) : std::nullopt));
}

bool LocationsViewModel::chooserLooking() const {
    return tvChooser(screens_.tvs.allTVs(), screens_.tvs.isBrowsing(), screens_.app.selectedTV()).looking;
}

bool LocationsViewModel::chooserSpinner() const {
    return tvChooser(screens_.tvs.allTVs(), screens_.tvs.isBrowsing(), screens_.app.selectedTV()).spinner;
}

// Each chooser getter asks tvChooser() again with the same three inputs, so items, index and flags
// agree as long as the ports don't change between the calls.
QVariantList LocationsViewModel::chooserItems() const {
    QVariantList items;
    for (const auto& item :
         tvChooser(screens_.tvs.allTVs(), screens_.tvs.isBrowsing(), screens_.app.selectedTV()).items) {
        items.append(QVariantMap{{"id", qText(item.id)}, {"name", qText(item.name)}});
    }
    return items;
}

// The position counts in the same order as chooserItems(). It is -1 when no item has the selected
// id, which leaves the chooser without a current entry.
int LocationsViewModel::chooserIndex() const {
    const auto chooser = tvChooser(screens_.tvs.allTVs(), screens_.tvs.isBrowsing(), screens_.app.selectedTV());
    for (std::size_t i = 0; i < chooser.items.size(); ++i) {
        if (chooser.items[i].id == chooser.selectedID) return static_cast<int>(i);
    }
    return -1;
}

QString LocationsViewModel::serversContent() const {
    return contentName(locationsContent(locationsState(screens_)).servers);
}
QString LocationsViewModel::streamsContent() const {
    return contentName(locationsContent(locationsState(screens_)).streams);
}
QString LocationsViewModel::subtitlesContent() const {
    return contentName(locationsContent(locationsState(screens_)).subtitles);
}

QString LocationsViewModel::accountTitle() const { return qText(currentAccountCard(screens_).title); }
QString LocationsViewModel::accountDetail() const { return qText(currentAccountCard(screens_).detail); }
bool LocationsViewModel::signOutShown() const { return currentAccountCard(screens_).signOutShown; }
QString LocationsViewModel::editAccountTitle() const { return qText(currentAccountCard(screens_).editTitle); }
bool LocationsViewModel::accountBusy() const { return currentAccountCard(screens_).busy; }
// No failure becomes an empty string, so QML can test the text itself.
QString LocationsViewModel::accountFailure() const { return qText(currentAccountCard(screens_).failure.value_or("")); }

// Names the one place that shows the prompt, or nothing when there is none. If more than one flag
// were set, the first in this order would win, so the prompt still has a single owner.
QString LocationsViewModel::promptOwner() const {
    if (!screens_.locationsAccess.prompt()) return "";
    // Each sheet shows the prompt over itself; the screen only while none is open.
    const auto& locations = screens_.locations;
    if (locations.isAdding()) return "addLocation";
    if (locations.isAddingStream()) return "addStream";
    if (locations.isEditingSubtitles()) return "subtitles";
    return "screen";
}

void LocationsViewModel::rebuildRows() {
    const auto content = locationsContent(locationsState(screens_));
    const auto& locations = screens_.locations;
    // Taken before either model changes. One rowsChanged covers both lists and is sent only when a
    // count differs; a row that merely changed its text is announced by its own model.
    const int before[] = {serverCount(), streamCount()};
    // Only the lists that show make rows: the entries of a TV no longer chosen stay out.
    servers_.setRows(content.servers != ServersContent::list
                         ? std::vector<LocationRowsModel::Row>{}
                         : rowsOf(locations.servers(), [](const ServerListing::Entry& server) {
                               return LocationRowsModel::Row{.symbol = qText(serverSymbol(server.kind)),
                                                             .badges = badgeMaps(serverBadges(server))};
                           }));
    streams_.setRows(content.streams != StreamsContent::list
                         ? std::vector<LocationRowsModel::Row>{}
                         : rowsOf(locations.streams(), [](const StreamListing::Entry& stream) {
                               return LocationRowsModel::Row{.symbol = qText(streamSymbol(stream.kind)),
                                                             .badges = badgeMaps(streamBadges(stream))};
                           }));
    if (before[0] != serverCount() || before[1] != streamCount()) Q_EMIT rowsChanged();
}

// Forgets the last loaded TV first. Otherwise tvMayHaveChanged() would see the same id and return,
// and coming back to the screen would show the old lists without a new load.
void LocationsViewModel::screenShown() {
    shown_ = true;
    loadedTV_.clear();
    tvMayHaveChanged();
}

void LocationsViewModel::screenHidden() {
    // From here on a newly chosen TV loads nothing; the next screenShown() makes up for it.
    shown_ = false;
    // The screen's sheets went with it.
    auto& locations = screens_.locations;
    locations.setIsAdding(false);
    locations.setIsAddingStream(false);
    locations.setIsEditingSubtitles(false);
}

void LocationsViewModel::tvMayHaveChanged() {
    if (!shown_) return;
    const auto tv = screens_.app.selectedTV();
    const std::string id = tv ? tv->id() : "";
    // Loads once per TV and showing. With A loaded, a further notice for A stops here, while B
    // goes on and loads. With no TV the id is empty and is stored, so choosing A again afterwards
    // loads it anew.
    if (id == loadedTV_ && !id.empty()) return;
    loadedTV_ = id;
    if (tv) screens_.locations.refreshLocations(*tv);
}

// Looks the id up among the TVs known now, and does nothing if no TV comes back. The rows aren't
// touched here: they follow once the app port reports the new selection.
void LocationsViewModel::choose(const QString& tvID) {
    if (const auto tv = tvForChoice(screens_.tvs.allTVs(), tvID.toStdString())) screens_.app.selectTV(*tv);
}

void LocationsViewModel::startAddingLocation() { screens_.locations.startAdding(); }

void LocationsViewModel::startAddingStream(bool tvheadend) { screens_.locations.startAddingStream(tvheadend); }

// Asks for a load without looking at loadedTV_, so the lists can be fetched again for the same TV.
// Without a selected TV it does nothing.
void LocationsViewModel::refresh() {
    if (const auto tv = screens_.app.selectedTV()) screens_.locations.refreshLocations(*tv);
}

void LocationsViewModel::editAccount() { screens_.locations.editSubtitlesAccount(); }

void LocationsViewModel::signOut() {
    // A user name left empty and no password or key: the sign-out.
    if (const auto tv = screens_.app.selectedTV()) screens_.locations.saveSubtitlesAccount(OpenSubtitlesRequest{}, *tv);
}

}  // namespace velmora::ui
