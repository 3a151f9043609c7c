#pragma once

// The tray panel: the server at a glance, what plays with a small remote, the
// Apple TV to play on, the two ways to play, a pending update and the running
// transcodes. Keeps no state of its own; every value comes from the ports, and what
// plays (title, TV, transport) from the play screen's now-playing card, so both
// show the same buttons and names.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "ui/now_playing_view_model.h"
#include "ui/screens.h"

namespace velmora::ui {

class PanelViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program")
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    Q_PROPERTY(bool online READ online NOTIFY changed)
    Q_PROPERTY(bool nowPlaying READ nowPlaying NOTIFY changed)
    Q_PROPERTY(NowPlayingViewModel* card READ card CONSTANT)
    Q_PROPERTY(bool hasProgress READ hasProgress NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(bool hasTVs READ hasTVs NOTIFY changed)
    Q_PROPERTY(QStringList pickerTitles READ pickerTitles NOTIFY changed)
    // The TVs alone, for a menu: {title, index (the picker's), chosen}.
    Q_PROPERTY(QVariantList tvChoices READ tvChoices NOTIFY changed)
    Q_PROPERTY(int pickerIndex READ pickerIndex NOTIFY changed)
    Q_PROPERTY(QString noTVText READ noTVText NOTIFY changed)
    Q_PROPERTY(QString noTVSymbol READ noTVSymbol NOTIFY changed)
    Q_PROPERTY(bool updateShown READ updateShown NOTIFY changed)
    Q_PROPERTY(QString updateText READ updateText NOTIFY changed)
    Q_PROPERTY(QString updateButton READ updateButton NOTIFY changed)
    Q_PROPERTY(QString transcodesText READ transcodesText NOTIFY changed)
    // Whether a tray icon shows the panel; without one the main window's menu offers its choices.
    Q_PROPERTY(bool trayIcon READ trayIcon CONSTANT)
    // The tray icon's symbol: "bolt.horizontal.fill" while a transcode runs (the tray
    // marks that state with a dot too, as both symbols have one drawing).
    Q_PROPERTY(QString traySymbol READ traySymbol NOTIFY changed)

public:
    // `card` is the play screen's; it outlives the panel.
    PanelViewModel(Screens& screens, NowPlayingViewModel& card, QObject* parent = nullptr);

    QString statusLine() const;
    bool online() const { return screens_.app.serverPort().has_value(); }
    bool nowPlaying() const { return screens_.sender.current().has_value(); }
    NowPlayingViewModel* card() const { return &card_; }
    bool hasProgress() const;
    double progress() const;
    bool hasTVs() const { return !screens_.tvs.allTVs().empty(); }
    QStringList pickerTitles() const;
    int pickerIndex() const;
    QVariantList tvChoices() const;
    bool trayIcon() const { return screens_.trayIcon; }
    QString noTVText() const;
    QString noTVSymbol() const;
    bool updateShown() const;
    QString updateText() const;
    QString updateButton() const;
    // Empty while no transcode runs.
    QString transcodesText() const;
    QString traySymbol() const;
    bool transcoding() const;

    // The picker's item at `index`: a TV is chosen; "Choose…" changes nothing.
    Q_INVOKABLE void pick(int index);
    Q_INVOKABLE void playVideo();
    Q_INVOKABLE void openLinkWindow() { screens_.windows.open("link"); }
    // "Restart" installs the ready update; "Install…" asks the updater to check.
    Q_INVOKABLE void updateAction();
    Q_INVOKABLE void openMainWindow() { screens_.windows.open("main"); }
    Q_INVOKABLE void openSettings() { screens_.windows.open("settings"); }
    Q_INVOKABLE void quit() { screens_.quit(); }

Q_SIGNALS:
    void changed();

private:
    Screens& screens_;
    NowPlayingViewModel& card_;
    ObservationToken appWatch_;
    ObservationToken senderWatch_;
    ObservationToken tvsWatch_;
    ObservationToken updatesWatch_;
    ObservationToken libraryWatch_;
    ObservationToken settingsWatch_;
};

}  // namespace velmora::ui
