/*
 * Turns the library's shares and scans into folder rows, and each expanded folder's scan into a
 * filtered list of videos. Any library change or a toggled row runs refresh, which rebuilds the
 * rows, creates or reuses the video lists and retires those no longer needed. Scans are immutable
 * and shared by pointer between the screen and its lists. User actions find the share by its id
 * text and call a port; the rows then follow when the library reports the change. Rows hold plain
 * pointers to the lists, so a list may go only after the rows have let go of it.
 */
#include "ui/shared_folders_view_model.h"

#include <boost/uuid/uuid_io.hpp>

#include <QFileInfo>
#include <QPointer>
#include <QQmlEngine>
#include <QUrl>
#include <algorithm>
#include <iterator>

#include "ui/keyed_rows.h"
#include "ui/main_view_model.h"

namespace velmora::ui {

namespace {

QString summaryKindName(ScanSummary::Kind kind) {
    // There is no default case, so a compiler can warn when a new kind is added without a name.
    // The return after the switch covers values outside the enum.
    switch (kind) {
        case ScanSummary::Kind::none:
            return "none";
        case ScanSummary::Kind::spinner:
            return "spinner";
        case ScanSummary::Kind::progress:
            return "progress";
        case ScanSummary::Kind::counts:
            return "counts";
        case ScanSummary::Kind::missing:
            return "missing";
    }
    return "none";
}

// The one text form of an id: the rows give it to QML and share() compares against it.
QString idText(const boost::uuids::uuid& id) { return qText(boost::uuids::to_string(id)); }

}  // namespace

VideoListModel::VideoListModel(Revealer& revealer, QObject* parent) : QAbstractListModel(parent), revealer_(revealer) {}

// Null is allowed and means no scan yet.
void VideoListModel::setScan(std::shared_ptr<const LibraryModel::Scan> scan) {
    if (scan == scan_ || (scan && scan_ && *scan == *scan_)) {
        // Equal content takes over the new pointer without a reset, so views keep their position.
        // The indices in shown_ stay right because the items are equal.
        scan_ = std::move(scan);
        return;
    }
    scan_ = std::move(scan);
    rebuild();
}

void VideoListModel::setFilter(int filter) {
    // filter() casts the enum to an index, so the entries of videoFilters must stand in the enum's
    // order for this comparison and the selected segment to agree.
    if (filter < 0 || filter >= static_cast<int>(std::size(videoFilters)) || filter == this->filter()) return;
    filter_ = videoFilters[filter].filter;
    // Sent before the rebuild: a handler sees the new filter with the old rows, and listChanged
    // follows once the rows match.
    Q_EMIT filterChanged();
    rebuild();
}

void VideoListModel::rebuild() {
    beginResetModel();
    if (scan_) {
        // shown_ keeps positions in scan_->items and not the videos, so it must be rebuilt
        // whenever scan_ gets different content.
        shown_ = filteredVideos(scan_->items, filter_);
    } else {
        shown_ = {};
    }
    // Raised before the reset ends, so a view reading rows in response already sees the new
    // number.
    ++revision_;
    endResetModel();
    Q_EMIT listChanged();
}

QString VideoListModel::moreText() const { return qText(moreLine(shown_.more).value_or("")); }

int VideoListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant VideoListModel::data(const QModelIndex& index, int role) const {
    // A valid index has no negative row, so the upper bound is enough. It catches an index kept
    // from before the list became shorter.
    if (!scan_ || !index.isValid() || index.row() >= count()) return {};
    const auto& item = scan_->items[shown_.shown[index.row()]];
    switch (role) {
        case fileName:
            return qText(videoFileName(item));
        case details:
            return qText(videoDetailsLine(item));
        default:
            break;
    }
    // Worked out only for the roles that need it; file name and details have already returned
    // above.
    const auto badge = verdictBadge(item);
    switch (role) {
        case pending:
            return badge.pending;
        case badgeText:
            return qText(badge.text);
        case badgeSymbol:
            return qText(badge.symbol);
        case badgeTint:
            return qText(badge.tint);
        case tooltip:
            return qText(badge.tooltip);
        case mark:
            return qText(badge.mark);
        case markTint:
            return qText(badge.markTint);
        default:
            return {};
    }
}

QHash<int, QByteArray> VideoListModel::roleNames() const {
    return {{fileName, "fileName"},       {details, "details"},     {pending, "pending"}, {badgeText, "badgeText"},
            {badgeSymbol, "badgeSymbol"}, {badgeTint, "badgeTint"}, {tooltip, "tooltip"}, {mark, "mark"},
            {markTint, "markTint"}};
}

QVariantMap VideoListModel::rowData(int row) const {
    QVariantMap values;
    if (row < 0 || row >= count()) return values;
    // Reads through data(), so these values cannot drift from what a normal view gets. A role
    // added to roleNames appears here by itself.
    const auto at = index(row);
    const auto names = roleNames();
    for (auto it = names.begin(); it != names.end(); ++it) {
        values.insert(QString::fromLatin1(it.value()), data(at, it.key()));
    }
    return values;
}

void VideoListModel::reveal(int row) {
    if (!scan_ || row < 0 || row >= count()) return;
    revealer_.reveal(scan_->items[shown_.shown[row]].file.string());
}

QString VideoListModel::rowKey(int row) const {
    if (!scan_ || row < 0 || row >= count()) return {};
    // The path identifies the video whatever its row number, which changes with the filter.
    return QString::fromStdString(scan_->items[shown_.shown[row]].file.string());
}

int VideoListModel::rowFor(const QString& key, int previous) const {
    if (count() == 0) return -1;
    // The fallback for an empty key or a vanished video: with 3 rows, a previous row of 7 gives 2
    // and -1 gives 0. The early return above is needed because clamp requires the upper bound not
    // to be below the lower.
    const auto kept = std::clamp(previous, 0, count() - 1);
    if (key.isEmpty()) return kept;
    const auto file = key.toStdString();
    // scan_ cannot be null here: rebuild leaves shown_ empty without a scan, and an empty list has
    // already returned.
    const auto& items = scan_->items;
    // Searches all items of the scan, not only the listed ones, so a video hidden by the filter
    // still has a place to measure from.
    const auto found =
        std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.file.native() == file; });
    if (found == items.end()) return kept;
    // The rows keep the folder's order: the video's own row, or the nearer of its neighbours.
    const auto place = static_cast<std::size_t>(found - items.begin());
    const auto& shown = shown_.shown;
    // Needs shown in ascending order. Finds the first listed position at or after the video's
    // place.
    const auto after = std::lower_bound(shown.begin(), shown.end(), place);
    // With rows at places 1, 4 and 8, a video at 9 lies behind them all and gives the last row, 2.
    if (after == shown.end()) return count() - 1;
    // An exact match is the video's own row. At the beginning there is no earlier neighbour to
    // compare with, so place 0 gives row 0; this check also keeps std::prev in range.
    if (*after == place || after == shown.begin()) return static_cast<int>(after - shown.begin());
    const auto before = std::prev(after);
    // With the same rows, place 5 is 1 from 4 and 3 from 8, so it gives row 1. Place 6 is 2 from
    // both, and the tie goes to the later row, 2.
    return static_cast<int>((place - *before < *after - place ? before : after) - shown.begin());
}

void SharedFolderListModel::setRows(std::vector<Row> rows) {
    // The key is the id alone, so a new name, summary or expanded state counts as a change within
    // a row and not as another row.
    replaceKeyedRows(
        rows_, std::move(rows), [](const Row& row) { return row.share.id; },
        [this](const auto& apply) {
            // The rows must be swapped between these two calls, or views could read a list that no
            // longer fits their row count.
            beginResetModel();
            apply();
            endResetModel();
            Q_EMIT countChanged();
        },
        [this](std::size_t i) {
            // No roles are named, which tells views to read all of them again. The count cannot
            // differ on this path, so countChanged is left out.
            const auto changed = index(static_cast<int>(i));
            Q_EMIT dataChanged(changed, changed);
        });
}

int SharedFolderListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant SharedFolderListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    const auto& row = rows_[index.row()];
    switch (role) {
        case shareId:
            return idText(row.share.id);
        case name:
            return qText(row.share.name);
        case path:
            return qText(row.share.path);
        case expanded:
            return row.expanded;
        case summaryKind:
            return summaryKindName(row.summary.kind);
        case videosBadge:
            return qText(row.summary.videos);
        case transcodesBadge:
            return qText(row.summary.transcodes.value_or(""));
        case fraction:
            return row.summary.fraction;
        case progressText:
            return qText(row.summary.progressText);
        case progressTooltip:
            return qText(row.summary.tooltip);
        case chevronTooltip:
            return qText(ui::chevronTooltip(row.expanded));
        case isLast:
            // Depends on the count as well as the row: of 3 rows only row 2 gives true. A
            // different count always comes with a reset, so the old last row is read again too.
            return index.row() + 1 == count();
        case videos:
            // Passed as a plain QObject pointer, the type QML expects for an object in a role;
            // null for a collapsed row.
            return QVariant::fromValue<QObject*>(row.videos);
        default:
            return {};
    }
}

QHash<int, QByteArray> SharedFolderListModel::roleNames() const {
    return {{shareId, "shareId"},
            {name, "name"},
            {path, "path"},
            {expanded, "expanded"},
            {summaryKind, "summaryKind"},
            {videosBadge, "videosBadge"},
            {transcodesBadge, "transcodesBadge"},
            {fraction, "fraction"},
            {progressText, "progressText"},
            {progressTooltip, "progressTooltip"},
            {chevronTooltip, "chevronTooltip"},
            {isLast, "isLast"},
            {videos, "videos"}};
}

// folders_ is both a member and a child of this object. It is destroyed before the QObject base
// and leaves its parent then, so it is not deleted twice.
SharedFoldersViewModel::SharedFoldersViewModel(Screens& screens, QObject* parent)
    : QObject(parent), screens_(screens), folders_(this) {
    // The kind of change is ignored, since refresh compares everything and passes on only what
    // differs.
    libraryWatch_ = screens_.library.observe([this](LibraryPort::Change) { refresh(); });
    settingsWatch_ = screens_.settings.observe([this](SettingsPort::Change change) {
        if (change == SettingsPort::Change::sharingEnabled) Q_EMIT sharingChanged();
    });
    refresh();
}

// videos_ is declared after folders_ and so is destroyed first. Emptying the rows beforehand keeps
// them from holding pointers to deleted lists.
SharedFoldersViewModel::~SharedFoldersViewModel() {
    // The rows point at the video lists.
    folders_.setRows({});
}

QVariantMap SharedFoldersViewModel::texts() const {
    const auto screen = foldersScreenTexts();
    const auto menu = folderMenuTexts();
    const auto alert = renameAlertTexts();
    return {
        {"title", qText(screen.title)},
        {"subtitle", qText(screen.subtitle)},
        {"switchLabel", qText(screen.switchLabel)},
        {"section", qText(screen.section)},
        {"addFolder", qText(screen.addFolder)},
        {"emptyTitle", qText(screen.emptyTitle)},
        {"emptyMessage", qText(screen.emptyMessage)},
        {"reveal", qText(menu.reveal)},
        {"checkAgain", qText(menu.checkAgain)},
        {"rename", qText(menu.rename)},
        {"stopSharing", qText(menu.stopSharing)},
        {"menuLabel", qText(menu.menuLabel)},
        {"renameTitle", qText(alert.title)},
        {"renameMessage", qText(alert.message)},
        {"renameField", qText(alert.field)},
        {"renameConfirm", qText(alert.confirm)},
        {"renameCancel", qText(alert.cancel)},
        {"connectedNow", "Connected Now"},
        {"filterLabel", "Show"},
    };
}

QStringList SharedFoldersViewModel::filterLabels() const {
    QStringList labels;
    // The length is passed along, so the label needs no terminating zero.
    for (const auto& row : videoFilters) labels.append(QString::fromUtf8(row.label.data(), row.label.size()));
    return labels;
}

bool SharedFoldersViewModel::sharingEnabled() const { return screens_.settings.sharingEnabled(); }

void SharedFoldersViewModel::setSharing(bool enabled) {
    // The signal comes from the settings observer, not from here. The setting is written first so
    // that refreshShares runs with the new value.
    screens_.settings.setSharingEnabled(enabled);
    screens_.app.refreshShares();
}

void SharedFoldersViewModel::addFolder() {
    screens_.panels.choose(sharePanelRequest(), [self = QPointer(this)](std::vector<std::string> paths) {
        // Does nothing when the panel returns no path or this object is gone by then.
        if (self && !paths.empty()) self->screens_.library.addSharedFolders(paths);
    });
}

bool SharedFoldersViewModel::dropUrls(const QVariantList& urls) {
    std::vector<DroppedItem> items;
    for (const auto& value : urls) {
        const QUrl url = value.toUrl();
        // Only files of this computer can be shared.
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        const bool slash = path.endsWith('/');
        // The flag is true only for a directory whose path lacks the final slash: an existing
        // /media/Films gives true, /media/Films/ gives false, as the text already marks it. The
        // disk is asked only when there is no slash. A link to a directory counts as one.
        items.push_back({path.toStdString(), !slash && QFileInfo(path).isDir()});
    }
    const auto folders = droppedFolders(items);
    screens_.library.addSharedFolders(folders);
    return !folders.empty();
}

// Returns a copy, because the action that follows may lead to a refresh that replaces the rows. An
// id whose row has gone gives nullopt, and the callers then do nothing.
std::optional<Share> SharedFoldersViewModel::share(const QString& shareId) const {
    for (const auto& row : folders_.rows()) {
        if (idText(row.share.id) == shareId) return row.share;
    }
    return std::nullopt;
}

void SharedFoldersViewModel::toggleExpanded(const QString& shareId) {
    const auto found = share(shareId);
    if (!found) return;
    // erase returns 0 when the id was not in the set, so one line covers both directions: an open
    // row closes, a closed one opens.
    if (expanded_.erase(found->id) == 0) expanded_.insert(found->id);
    // Expansion is known only to this screen, so no library change would bring the rows up to
    // date.
    refresh();
}

void SharedFoldersViewModel::reveal(const QString& shareId) {
    if (const auto found = share(shareId)) screens_.revealer.reveal(found->path);
}

void SharedFoldersViewModel::checkAgain(const QString& shareId) {
    if (const auto found = share(shareId)) screens_.library.startScan(*found);
}

void SharedFoldersViewModel::rename(const QString& shareId, const QString& name) {
    // The row keeps its old name until the library reports the change.
    if (const auto found = share(shareId)) screens_.library.renameShare(*found, name.toStdString());
}

void SharedFoldersViewModel::stopSharing(const QString& shareId) {
    // The row, its expanded state and its video list are cleared by refresh once the library no
    // longer lists the share.
    if (const auto found = share(shareId)) screens_.library.removeShare(*found);
}

// The order matters: scans first, then rows with their lists, then the clean-up of closed folders,
// and the old lists go last.
void SharedFoldersViewModel::refresh() {
    const auto shares = screens_.library.shares();
    // A copy of its own, so that new scans can be moved out of it below.
    auto scans = screens_.library.scans();
    std::map<boost::uuids::uuid, std::shared_ptr<const LibraryModel::Scan>> nextScans;
    for (auto& [id, scan] : scans) {
        // An unchanged scan keeps its copy, so the lists see that nothing moved.
        const auto old = scans_.find(id);
        // With an equal scan the old pointer is kept, and setScan finds the match by comparing
        // pointers alone.
        nextScans[id] = old != scans_.end() && *old->second == scan
                            ? old->second
                            : std::make_shared<const LibraryModel::Scan>(std::move(scan));
    }
    // Scans the library no longer returns drop out here. A list still using one keeps it alive
    // through its own pointer.
    scans_ = std::move(nextScans);

    std::set<boost::uuids::uuid> present;
    std::vector<SharedFolderListModel::Row> rows;
    // Holds the closed lists until setRows has run, because the current rows still point at them.
    std::vector<std::unique_ptr<VideoListModel>> retired;
    for (const auto& share : shares) {
        present.insert(share.id);
        const auto found = scans_.find(share.id);
        // A folder that has not been scanned yet gets null, which the summary and the list both
        // accept.
        const auto scan = found == scans_.end() ? nullptr : found->second;
        SharedFolderListModel::Row row{.share = share, .summary = scanSummary(scan.get())};
        row.expanded = expanded_.contains(share.id);
        if (row.expanded) {
            // Creates an empty entry for a folder just opened. An existing list is reused, so its
            // filter survives a refresh.
            auto& videos = videos_[share.id];
            if (!videos) {
                videos = std::make_unique<VideoListModel>(screens_.revealer);
                // Handed to QML through a role, but kept here.
                QQmlEngine::setObjectOwnership(videos.get(), QQmlEngine::CppOwnership);
            }
            videos->setScan(scan);
            row.videos = videos.get();
        }
        rows.push_back(std::move(row));
    }
    // Must come before the loop below, which keeps a list only while its id is in expanded_. A
    // share that has gone thus loses its list too, and would start collapsed if it came back.
    std::erase_if(expanded_, [&](const auto& id) { return !present.contains(id); });
    // A collapsed row's list goes; it starts at "All" when the row opens again.
    for (auto it = videos_.begin(); it != videos_.end();) {
        if (expanded_.contains(it->first)) {
            ++it;
        } else {
            // The list is moved out before the erase, which would otherwise delete it at once.
            retired.push_back(std::move(it->second));
            it = videos_.erase(it);
        }
    }
    folders_.setRows(std::move(rows));
    // After the rows stop pointing at them; QML may still hold them until its bindings update.
    for (auto& list : retired) list.release()->deleteLater();
}

}  // namespace velmora::ui
