#pragma once

// The tray panel: the server at a glance, what plays with a small remote, the
// Apple TV to play on, the two ways to play, a pending update and the running
// transcodes. Keeps no state of its own; every value comes from the ports.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "ui/screens.h"

namespace velmora::ui {

class PanelViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program")
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    Q_PROPERTY(bool online READ online NOTIFY changed)
    Q_PROPERTY(bool nowPlaying READ nowPlaying NOTIFY changed)
    Q_PROPERTY(QString playingOn READ playingOn NOTIFY changed)
    Q_PROPERTY(QString playingTitle READ playingTitle NOTIFY changed)
    Q_PROPERTY(bool hasProgress READ hasProgress NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString playPauseSymbol READ playPauseSymbol NOTIFY changed)
    Q_PROPERTY(bool hasTVs READ hasTVs NOTIFY changed)
    Q_PROPERTY(QStringList pickerTitles READ pickerTitles NOTIFY changed)
    Q_PROPERTY(int pickerIndex READ pickerIndex NOTIFY changed)
    Q_PROPERTY(QString noTVText READ noTVText NOTIFY changed)
    Q_PROPERTY(QString noTVSymbol READ noTVSymbol NOTIFY changed)
    Q_PROPERTY(bool updateShown READ updateShown NOTIFY changed)
    Q_PROPERTY(QString updateText READ updateText NOTIFY changed)
    Q_PROPERTY(QString updateButton READ updateButton NOTIFY changed)
    Q_PROPERTY(QString transcodesText READ transcodesText NOTIFY changed)
    // The tray icon's symbol: "bolt.horizontal.fill" while a transcode runs.
    Q_PROPERTY(QString traySymbol READ traySymbol NOTIFY changed)

public:
    explicit PanelViewModel(Screens& screens, QObject* parent = nullptr);

    QString statusLine() const;
    bool online() const { return screens_.app.serverPort().has_value(); }
    bool nowPlaying() const { return screens_.sender.current().has_value(); }
    QString playingOn() const;
    QString playingTitle() const;
    bool hasProgress() const;
    double progress() const;
    QString playPauseSymbol() const;
    bool hasTVs() const { return !screens_.tvs.allTVs().empty(); }
    QStringList pickerTitles() const;
    int pickerIndex() const;
    QString noTVText() const;
    QString noTVSymbol() const;
    bool updateShown() const;
    QString updateText() const;
    QString updateButton() const;
    // Empty while no transcode runs.
    QString transcodesText() const;
    QString traySymbol() const;

    // The picker's item at `index`: a TV is chosen; "Choose…" changes nothing.
    Q_INVOKABLE void pick(int index);
    Q_INVOKABLE void playVideo();
    Q_INVOKABLE void openLinkWindow() { screens_.windows.open("link"); }
    Q_INVOKABLE void skipBack() { screens_.sender.skipBy(-10); }
    Q_INVOKABLE void togglePause() { screens_.sender.togglePause(); }
    Q_INVOKABLE void skipForward() { screens_.sender.skipBy(10); }
    Q_INVOKABLE void stop() { screens_.sender.stopPlayback(); }
    // "Restart" installs the ready update; "Install…" asks the updater to check.
    Q_INVOKABLE void updateAction();
    Q_INVOKABLE void openMainWindow() { screens_.windows.open("main"); }
    Q_INVOKABLE void openSettings() { screens_.windows.open("settings"); }
    Q_INVOKABLE void quit() { screens_.quit(); }

Q_SIGNALS:
    void changed();

private:
    Screens& screens_;
    ObservationToken appWatch_;
    ObservationToken senderWatch_;
    ObservationToken tvsWatch_;
    ObservationToken updatesWatch_;
    ObservationToken libraryWatch_;
    ObservationToken settingsWatch_;
};

}  // namespace velmora::ui
