#pragma once

// The Locations screen: the chosen Apple TV's servers, streams and OpenSubtitles
// account, the chooser, the sheets' flags, and where a pairing or PIN prompt shows.
// Lives on the GUI thread, the model's main executor. Owns the three sheets' view models.
//
// A load runs when the screen is shown with a TV, and again when the chosen TV changes
// while it is shown; "Refresh" asks again.

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <vector>

#include "ui/add_location_view_model.h"
#include "ui/add_stream_view_model.h"
#include "ui/open_subtitles_view_model.h"
#include "ui/pin_sheet_view_model.h"
#include "ui/screens.h"

namespace velmora::ui {

// The rows of the servers or the streams list, only while its section shows the list.
// Keyed by entry id, so that a change of values keeps the rows' delegates.
class LocationRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the Locations screen")

public:
    enum Role { symbol = Qt::UserRole + 1, name, addressLine, badges, divider };
    struct Row {
        QString id;
        QString symbol;
        QString name;
        QString addressLine;
        QVariantList badges;   // {text, symbol, accent}
        bool divider = false;  // a line under it: it is not the last row
        bool operator==(const Row&) const = default;
    };

    using QAbstractListModel::QAbstractListModel;
    void setRows(std::vector<Row> rows);
    const std::vector<Row>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<Row> rows_;
};

class LocationsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program")
    Q_PROPERTY(bool hasTV READ hasTV NOTIFY tvChanged)
    Q_PROPERTY(QString heading READ heading NOTIFY tvChanged)
    Q_PROPERTY(bool chooserLooking READ chooserLooking NOTIFY chooserChanged)
    Q_PROPERTY(bool chooserSpinner READ chooserSpinner NOTIFY chooserChanged)
    Q_PROPERTY(QVariantList chooserItems READ chooserItems NOTIFY chooserChanged)
    Q_PROPERTY(int chooserIndex READ chooserIndex NOTIFY chooserChanged)
    Q_PROPERTY(QString serversContent READ serversContent NOTIFY contentChanged)
    Q_PROPERTY(QString streamsContent READ streamsContent NOTIFY contentChanged)
    Q_PROPERTY(QString subtitlesContent READ subtitlesContent NOTIFY contentChanged)
    Q_PROPERTY(QString listError READ listError NOTIFY contentChanged)
    Q_PROPERTY(QString streamsError READ streamsError NOTIFY contentChanged)
    Q_PROPERTY(QString subtitlesError READ subtitlesError NOTIFY contentChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY contentChanged)
    Q_PROPERTY(QString lastAdded READ lastAdded NOTIFY contentChanged)
    // The rows shown, and how many.
    Q_PROPERTY(LocationRowsModel* servers READ servers CONSTANT)
    Q_PROPERTY(LocationRowsModel* streams READ streams CONSTANT)
    Q_PROPERTY(int serverCount READ serverCount NOTIFY rowsChanged)
    Q_PROPERTY(int streamCount READ streamCount NOTIFY rowsChanged)
    Q_PROPERTY(QString accountTitle READ accountTitle NOTIFY accountChanged)
    Q_PROPERTY(QString accountDetail READ accountDetail NOTIFY accountChanged)
    Q_PROPERTY(bool signOutShown READ signOutShown NOTIFY accountChanged)
    Q_PROPERTY(QString editAccountTitle READ editAccountTitle NOTIFY accountChanged)
    Q_PROPERTY(bool accountBusy READ accountBusy NOTIFY accountChanged)
    Q_PROPERTY(QString accountFailure READ accountFailure NOTIFY accountChanged)
    Q_PROPERTY(bool isAdding READ isAdding WRITE setIsAdding NOTIFY sheetsChanged)
    Q_PROPERTY(bool isAddingStream READ isAddingStream WRITE setIsAddingStream NOTIFY sheetsChanged)
    Q_PROPERTY(bool isEditingSubtitles READ isEditingSubtitles WRITE setIsEditingSubtitles NOTIFY sheetsChanged)
    // "screen", "addLocation", "addStream", "subtitles", or "" without a prompt.
    Q_PROPERTY(QString promptOwner READ promptOwner NOTIFY promptChanged)
    Q_PROPERTY(AddLocationViewModel* addLocation READ addLocation CONSTANT)
    Q_PROPERTY(AddStreamViewModel* addStream READ addStream CONSTANT)
    Q_PROPERTY(OpenSubtitlesViewModel* subtitles READ subtitles CONSTANT)
    // The pairing and PIN prompts of the locations' access, over whichever sheet is open.
    Q_PROPERTY(PINSheetViewModel* pinSheet READ pinSheet CONSTANT)

public:
    LocationsViewModel(Screens& screens, QObject* parent = nullptr);
    ~LocationsViewModel() override;

    bool hasTV() const { return screens_.app.selectedTV().has_value(); }
    QString heading() const;
    bool chooserLooking() const;
    bool chooserSpinner() const;
    QVariantList chooserItems() const;
    int chooserIndex() const;
    QString serversContent() const;
    QString streamsContent() const;
    QString subtitlesContent() const;
    QString listError() const { return qText(screens_.locations.listError().value_or("")); }
    QString streamsError() const { return qText(screens_.locations.streamsError().value_or("")); }
    QString subtitlesError() const { return qText(screens_.locations.subtitlesError().value_or("")); }
    bool isLoading() const { return screens_.locations.isLoading(); }
    QString lastAdded() const { return qText(screens_.locations.lastAdded().value_or("")); }
    LocationRowsModel* servers() { return &servers_; }
    LocationRowsModel* streams() { return &streams_; }
    int serverCount() const { return static_cast<int>(servers_.rows().size()); }
    int streamCount() const { return static_cast<int>(streams_.rows().size()); }
    QString accountTitle() const;
    QString accountDetail() const;
    bool signOutShown() const;
    QString editAccountTitle() const;
    bool accountBusy() const;
    QString accountFailure() const;
    bool isAdding() const { return screens_.locations.isAdding(); }
    void setIsAdding(bool adding) { screens_.locations.setIsAdding(adding); }
    bool isAddingStream() const { return screens_.locations.isAddingStream(); }
    void setIsAddingStream(bool adding) { screens_.locations.setIsAddingStream(adding); }
    bool isEditingSubtitles() const { return screens_.locations.isEditingSubtitles(); }
    void setIsEditingSubtitles(bool editing) { screens_.locations.setIsEditingSubtitles(editing); }
    QString promptOwner() const;
    AddLocationViewModel* addLocation() { return addLocation_.get(); }
    AddStreamViewModel* addStream() { return addStream_.get(); }
    OpenSubtitlesViewModel* subtitles() { return subtitles_.get(); }
    PINSheetViewModel* pinSheet() { return &pinSheet_; }

    // The screen came and went: the load follows the chosen TV only while it is shown.
    Q_INVOKABLE void screenShown();
    Q_INVOKABLE void screenHidden();
    Q_INVOKABLE void choose(const QString& tvID);
    Q_INVOKABLE void startAddingLocation();
    Q_INVOKABLE void startAddingStream(bool tvheadend);
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void editAccount();
    Q_INVOKABLE void signOut();
    // The PIN sheet over the screen was dismissed.
    Q_INVOKABLE void cancelPrompt() { screens_.locationsAccess.cancelPrompt(); }

Q_SIGNALS:
    void tvChanged();
    void chooserChanged();
    void contentChanged();
    void rowsChanged();
    void accountChanged();
    void sheetsChanged();
    void promptChanged();

private:
    void tvMayHaveChanged();
    void rebuildRows();

    Screens& screens_;
    std::unique_ptr<AddLocationViewModel> addLocation_;
    std::unique_ptr<AddStreamViewModel> addStream_;
    std::unique_ptr<OpenSubtitlesViewModel> subtitles_;
    PINSheetViewModel pinSheet_;
    LocationRowsModel servers_;
    LocationRowsModel streams_;
    bool shown_ = false;
    std::string loadedTV_;  // the id the last load ran for; "" for none
    ObservationToken locationsWatch_;
    ObservationToken appWatch_;
    ObservationToken tvsWatch_;
    ObservationToken accessWatch_;
};

}  // namespace velmora::ui
