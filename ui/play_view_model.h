/*
 * Exposes the play screen to QML as read-only properties over cached state, with addingTV as the
 * one writable property. Most getters return what the last refresh() stored and do not query the
 * ports, so a binding is as fresh as the last piecesChanged(). The nested view models are members
 * handed out by pointer, and each works on the same Screens object or on one of its ports.
 */
#pragma once

// The play screen: which pieces show, the strip's header and notes, the banners, and the
// view models of its cards, drop zone, now-playing card, recents and sheets. GUI thread only.

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "ui/add_tv_view_model.h"
#include "ui/drop_zone_view_model.h"
#include "ui/now_playing_view_model.h"
#include "ui/pin_sheet_view_model.h"
#include "ui/present/play_screen.h"
#include "ui/recents_view_model.h"
#include "ui/tv_strip_view_model.h"

namespace velmora::ui {

// QML can name this type but cannot create it, since it needs a Screens reference that only C++
// can supply.
class PlayViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString searchingTitle READ searchingTitle CONSTANT)
    Q_PROPERTY(QString searchingDetail READ searchingDetail CONSTANT)
    Q_PROPERTY(bool spinner READ spinner NOTIFY piecesChanged)
    Q_PROPERTY(bool discoveryProblem READ discoveryProblem NOTIFY piecesChanged)
    Q_PROPERTY(QString discoveryTitle READ discoveryTitle NOTIFY piecesChanged)
    Q_PROPERTY(QString discoveryDetail READ discoveryDetail NOTIFY piecesChanged)
    Q_PROPERTY(bool cards READ cards NOTIFY piecesChanged)
    Q_PROPERTY(bool searchingCard READ searchingCard NOTIFY piecesChanged)
    Q_PROPERTY(QString browseNote READ browseNote NOTIFY piecesChanged)
    Q_PROPERTY(bool pendingBanner READ pendingBanner NOTIFY piecesChanged)
    Q_PROPERTY(QString pendingText READ pendingText NOTIFY piecesChanged)
    Q_PROPERTY(bool errorBanner READ errorBanner NOTIFY piecesChanged)
    Q_PROPERTY(bool preparingLine READ preparingLine NOTIFY piecesChanged)
    Q_PROPERTY(QString phaseText READ phaseText NOTIFY piecesChanged)
    Q_PROPERTY(bool nowPlayingShown READ nowPlayingShown NOTIFY piecesChanged)
    Q_PROPERTY(bool addingTV READ addingTV WRITE setAddingTV NOTIFY addingTVChanged)
    Q_PROPERTY(TVStripViewModel* strip READ strip CONSTANT)
    Q_PROPERTY(DropZoneViewModel* dropZone READ dropZone CONSTANT)
    Q_PROPERTY(NowPlayingViewModel* nowPlaying READ nowPlaying CONSTANT)
    Q_PROPERTY(RecentsViewModel* recents READ recents CONSTANT)
    Q_PROPERTY(AddTVViewModel* addTV READ addTV CONSTANT)
    Q_PROPERTY(PINSheetViewModel* pinSheet READ pinSheet CONSTANT)

public:
    // Keeps a reference to `screens`, which therefore has to outlive this object. The constructor
    // subscribes to three ports and ends with a first refresh().
    PlayViewModel(Screens& screens, QObject* parent = nullptr);

    QString title() const { return playTitle; }
    QString subtitle() const { return playSubtitle; }
    // The ui:: prefix is needed here: inside the class the bare name finds this member function
    // instead of the constant.
    QString searchingTitle() const { return ui::searchingTitle; }
    QString searchingDetail() const { return ui::searchingDetail; }
    bool spinner() const { return pieces_.spinner; }
    bool discoveryProblem() const { return pieces_.discoveryProblem; }
    QString discoveryTitle() const { return discoveryTitle_; }
    QString discoveryDetail() const { return discoveryDetail_; }
    bool cards() const { return pieces_.cards; }
    bool searchingCard() const { return pieces_.searchingCard; }
    // The piece is optional but the property is a plain string, so a missing note is replaced by a
    // fixed text.
    QString browseNote() const { return qText(pieces_.browseNote.value_or("")); }
    bool pendingBanner() const { return pieces_.pendingBanner; }
    QString pendingText() const { return pendingText_; }
    bool errorBanner() const { return pieces_.errorBanner; }
    bool preparingLine() const { return pieces_.preparingLine; }
    QString phaseText() const { return phaseText_; }
    bool nowPlayingShown() const { return pieces_.nowPlaying; }
    bool addingTV() const { return addingTV_; }
    void setAddingTV(bool adding);

    // These pointers lead to members of this object, so they stay the same for its whole life,
    // which is what CONSTANT promises, and callers must not delete them.
    TVStripViewModel* strip() { return &strip_; }
    DropZoneViewModel* dropZone() { return &dropZone_; }
    NowPlayingViewModel* nowPlaying() { return &nowPlaying_; }
    RecentsViewModel* recents() { return &recents_; }
    AddTVViewModel* addTV() { return &addTV_; }
    PINSheetViewModel* pinSheet() { return &pinSheet_; }

    Q_INVOKABLE void dismissFailure();
    Q_INVOKABLE void dismissPending();
    // Every search is thrown away and started afresh.
    Q_INVOKABLE void lookAgain();

Q_SIGNALS:
    // Shared by the properties that refresh() feeds: a change in one of them makes QML reevaluate
    // the bindings of them all.
    void piecesChanged();
    void addingTVChanged();

private:
    // Safe to call without need, as it returns without a signal when nothing shown has changed.
    void refresh();

    Screens& screens_;
    TVStripViewModel strip_;
    DropZoneViewModel dropZone_;
    NowPlayingViewModel nowPlaying_;
    RecentsViewModel recents_;
    AddTVViewModel addTV_;
    PINSheetViewModel pinSheet_;
    // The result of the last refresh(), and the value the next one compares against. A new input
    // to the screen has to show up here or in the strings below, or its change goes unsignalled.
    PlayScreenPieces pieces_;
    // Stored as QString, already converted, so that the comparison in refresh() and the getters
    // use the same text.
    QString discoveryTitle_, discoveryDetail_, pendingText_, phaseText_;
    // Set through setAddingTV() alone; refresh() neither reads nor changes it.
    bool addingTV_ = false;
    // The callbacks behind these tokens capture `this`. Members are destroyed in reverse order, so
    // keeping the tokens last means they go before the state that refresh() uses.
    ObservationToken appWatch_;
    ObservationToken tvsWatch_;
    ObservationToken senderWatch_;
};

}  // namespace velmora::ui
