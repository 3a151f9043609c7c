#pragma once

// The Shared Folders screen: the sharing switch, the folder rows keyed by share id with
// their scan summaries and expanded state, one video list per expanded row, drops, the
// row menu and renaming. Lives on the GUI thread.

#include <boost/uuid/uuid.hpp>

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "ui/present/folders.h"
#include "ui/present/video_list.h"
#include "ui/screens.h"

namespace velmora::ui {

// The videos of one expanded folder: at most 400 rows of the filtered scan.
class VideoListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the shared folders screen")
    // The index of the segment: 0 All, 1 Transcoded, 2 Direct.
    Q_PROPERTY(int filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(QString moreText READ moreText NOTIFY listChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY listChanged)
    Q_PROPERTY(int count READ count NOTIFY listChanged)
    // Grows with every change of the rows, for views that read them one at a time.
    Q_PROPERTY(int revision READ revision NOTIFY listChanged)

public:
    enum Role {
        fileName = Qt::UserRole + 1,
        details,
        pending,
        badgeText,
        badgeSymbol,
        badgeTint,
        tooltip,
        mark,
        markTint,
    };
    VideoListModel(Revealer& revealer, QObject* parent = nullptr);

    // The scan to show; none before the folder's first scan.
    void setScan(std::shared_ptr<const LibraryModel::Scan> scan);

    int filter() const { return static_cast<int>(filter_); }
    void setFilter(int filter);
    QString moreText() const;
    QString emptyText() const { return qText(emptyListText(scan_.get())); }
    int count() const { return static_cast<int>(shown_.shown.size()); }
    int revision() const { return revision_; }
    // One row's roles by name; empty outside the rows.
    Q_INVOKABLE QVariantMap rowData(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void reveal(int row);

    // A row's video as a key that outlives filter switches and new scans (its file); empty
    // outside the rows.
    Q_INVOKABLE QString rowKey(int row) const;
    // Where a list's focus goes when its rows change: the row of the video keyed, while it is
    // listed; else the listed row nearest to its place in the folder; else (the video is gone)
    // `previous` kept within the rows. -1 without rows.
    Q_INVOKABLE int rowFor(const QString& key, int previous) const;

Q_SIGNALS:
    void filterChanged();
    void listChanged();

private:
    void rebuild();

    Revealer& revealer_;
    std::shared_ptr<const LibraryModel::Scan> scan_;
    VideoFilter filter_ = VideoFilter::all;
    FilteredVideos shown_;
    int revision_ = 0;
};

// The shared folders, in the library's order.
class SharedFolderListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the shared folders screen")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        shareId = Qt::UserRole + 1,
        name,
        path,
        expanded,
        summaryKind,  // "none", "spinner", "progress" or "counts"
        videosBadge,
        transcodesBadge,
        fraction,
        progressText,
        progressTooltip,
        chevronTooltip,
        isLast,
        videos,  // the VideoListModel of an expanded row, else null
    };
    struct Row {
        Share share;
        ScanSummary summary;
        bool expanded = false;
        VideoListModel* videos = nullptr;
        bool operator==(const Row&) const = default;
    };
    using QAbstractListModel::QAbstractListModel;

    // Rows keyed by share id: the same ids in the same order change in place, else the list is made anew.
    void setRows(std::vector<Row> rows);
    const std::vector<Row>& rows() const { return rows_; }
    int count() const { return static_cast<int>(rows_.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    std::vector<Row> rows_;
};

class SharedFoldersViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program")
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(QStringList filterLabels READ filterLabels CONSTANT)
    Q_PROPERTY(bool sharingEnabled READ sharingEnabled NOTIFY sharingChanged)
    Q_PROPERTY(QString switchTooltip READ switchTooltip NOTIFY sharingChanged)
    Q_PROPERTY(QObject* folders READ folders CONSTANT)

public:
    explicit SharedFoldersViewModel(Screens& screens, QObject* parent = nullptr);
    ~SharedFoldersViewModel() override;

    QVariantMap texts() const;
    QStringList filterLabels() const;
    bool sharingEnabled() const;
    QString switchTooltip() const { return qText(sharingSwitchTooltip(sharingEnabled())); }
    QObject* folders() { return &folders_; }

    // One change by the user: the setting, then the shares refreshed.
    Q_INVOKABLE void setSharing(bool enabled);
    Q_INVOKABLE void addFolder();
    // The dropped URLs' folders go to the library (an empty list too); true when there was one.
    Q_INVOKABLE bool dropUrls(const QVariantList& urls);
    Q_INVOKABLE void toggleExpanded(const QString& shareId);
    Q_INVOKABLE void reveal(const QString& shareId);
    Q_INVOKABLE void checkAgain(const QString& shareId);
    Q_INVOKABLE void rename(const QString& shareId, const QString& name);
    Q_INVOKABLE void stopSharing(const QString& shareId);

Q_SIGNALS:
    void sharingChanged();

private:
    void refresh();
    std::optional<Share> share(const QString& shareId) const;

    Screens& screens_;
    SharedFolderListModel folders_;
    std::map<boost::uuids::uuid, std::shared_ptr<const LibraryModel::Scan>> scans_;
    std::set<boost::uuids::uuid> expanded_;
    std::map<boost::uuids::uuid, std::unique_ptr<VideoListModel>> videos_;
    ObservationToken libraryWatch_;
    ObservationToken settingsWatch_;
};

}  // namespace velmora::ui
