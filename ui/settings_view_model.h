/*
 * Offers the settings to QML as properties grouped under a few shared signals, so one signal makes
 * QML read a whole group again. Getters mostly read the ports afresh, and setters write to them
 * and leave the signal to the observers registered in the constructor. Properties marked CONSTANT
 * have no signal, so a binding does not follow later changes of their values. The invokable
 * methods cover actions that are more than setting one value.
 */
#pragma once

// The settings window's three tabs: General (login start, port, updates), Transcoding
// (quality, software decoding, cache, ffmpeg) and Apple TVs (found and added). Lives on
// the GUI thread, the model's main executor; every value comes from the ports.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "ui/screens.h"

namespace velmora::ui {

class SettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program")
    // General
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(QString keepsServingCaption READ keepsServingCaption CONSTANT)
    Q_PROPERTY(QString portText READ portText WRITE setPortText NOTIFY portChanged)
    Q_PROPERTY(bool applyEnabled READ applyEnabled NOTIFY portChanged)
    Q_PROPERTY(QString busyPortNote READ busyPortNote NOTIFY portChanged)
    Q_PROPERTY(bool updatesAvailable READ updatesAvailable CONSTANT)
    Q_PROPERTY(bool checksAutomatically READ checksAutomatically WRITE setChecksAutomatically NOTIFY updatesChanged)
    Q_PROPERTY(bool installsAutomatically READ installsAutomatically WRITE setInstallsAutomatically NOTIFY updatesChanged)
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY updatesChanged)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QString updatesFootnote READ updatesFootnote NOTIFY updatesChanged)
    // Transcoding
    Q_PROPERTY(QStringList qualityCaptions READ qualityCaptions CONSTANT)
    Q_PROPERTY(int qualityIndex READ qualityIndex WRITE setQualityIndex NOTIFY transcodingChanged)
    Q_PROPERTY(QString qualityExplanation READ qualityExplanation NOTIFY transcodingChanged)
    Q_PROPERTY(QString decodeTitle READ decodeTitle CONSTANT)
    Q_PROPERTY(QString decodeExplanation READ decodeExplanation CONSTANT)
    Q_PROPERTY(bool allowSoftwareDecode READ allowSoftwareDecode WRITE setAllowSoftwareDecode NOTIFY transcodingChanged)
    Q_PROPERTY(int cacheGB READ cacheGB NOTIFY transcodingChanged)
    Q_PROPERTY(QString cacheLabel READ cacheLabel NOTIFY transcodingChanged)
    Q_PROPERTY(bool canStepCacheDown READ canStepCacheDown NOTIFY transcodingChanged)
    Q_PROPERTY(bool canStepCacheUp READ canStepCacheUp NOTIFY transcodingChanged)
    Q_PROPERTY(QString cacheInUse READ cacheInUse NOTIFY transcodingChanged)
    Q_PROPERTY(QString toolsText READ toolsText NOTIFY transcodingChanged)
    Q_PROPERTY(bool toolsFound READ toolsFound NOTIFY transcodingChanged)
    Q_PROPERTY(bool useDefaultShown READ useDefaultShown NOTIFY transcodingChanged)
    Q_PROPERTY(QString ffmpegNote READ ffmpegNote CONSTANT)
    // Apple TVs
    Q_PROPERTY(QString foundNote READ foundNote NOTIFY tvsChanged)
    Q_PROPERTY(bool foundNoteIsWarning READ foundNoteIsWarning NOTIFY tvsChanged)
    Q_PROPERTY(QVariantList found READ found NOTIFY tvsChanged)
    Q_PROPERTY(QString addedNote READ addedNote NOTIFY tvsChanged)
    Q_PROPERTY(QVariantList added READ added NOTIFY tvsChanged)

public:
    // Keeps a reference to screens and uses it in nearly every getter, so screens must outlive the
    // model.
    SettingsViewModel(Screens& screens, QObject* parent = nullptr);

    // Returns the state last read from the system, at construction or after a switch; a change
    // made elsewhere in between is not noticed.
    bool launchAtLogin() const { return launchAtLogin_; }
    // Set, read back and, when the system refused it, undone once; one log line per failed call.
    void setLaunchAtLogin(bool on);
    QString keepsServingCaption() const;
    // The text in the field, which may differ from the stored port and need not be a number at
    // all.
    QString portText() const { return portText_; }
    void setPortText(const QString& text);
    // Depends on both the typed text and the stored port, hence its place under portChanged.
    bool applyEnabled() const;
    QString busyPortNote() const;
    bool updatesAvailable() const { return screens_.updates.available(); }
    bool checksAutomatically() const { return screens_.updates.checksAutomatically(); }
    // Emits nothing itself; updatesChanged follows when the updates port reports the change. The
    // other inline setters work the same way.
    void setChecksAutomatically(bool on) { screens_.updates.setChecksAutomatically(on); }
    bool installsAutomatically() const { return screens_.updates.installsAutomatically(); }
    void setInstallsAutomatically(bool on) { screens_.updates.setInstallsAutomatically(on); }
    bool canCheck() const { return screens_.updates.canCheck(); }
    QString versionText() const { return qText(screens_.app.appVersionString()); }
    QString updatesFootnote() const;

    QStringList qualityCaptions() const;
    // The enum's number serves as the position in qualityCaptions, so reordering either one alone
    // would select the wrong caption.
    int qualityIndex() const { return static_cast<int>(screens_.settings.quality()); }
    // Accepts 0 to 2 and ignores anything else.
    void setQualityIndex(int index);
    QString qualityExplanation() const;
    QString decodeTitle() const;
    QString decodeExplanation() const;
    bool allowSoftwareDecode() const { return screens_.settings.allowSoftwareDecode(); }
    void setAllowSoftwareDecode(bool on) { screens_.settings.setAllowSoftwareDecode(on); }
    int cacheGB() const { return static_cast<int>(screens_.settings.maxCacheGB()); }
    QString cacheLabel() const;
    // Tells QML whether to enable the button; stepCache does its own check and does not rely on
    // it.
    bool canStepCacheDown() const;
    bool canStepCacheUp() const;
    QString cacheInUse() const;
    QString toolsText() const;
    // True under the same condition that makes toolsText return a description source rather than
    // no tools at all.
    bool toolsFound() const { return screens_.app.tools().has_value(); }
    // Follows the stored folder and not the search, so it can be true while toolsFound is false.
    bool useDefaultShown() const { return !screens_.settings.ffmpegFolder().empty(); }
    QString ffmpegNote() const;

    // Empty when there is nothing to say; foundNoteIsWarning is then false.
    QString foundNote() const;
    bool foundNoteIsWarning() const;
    // Rows are maps with the keys id, name and address, built anew on each read, so QML should not
    // expect a row to update in place.
    QVariantList found() const;
    QString addedNote() const;
    QVariantList added() const;

    // The General tab came on screen: the field shows the stored port again.
    Q_INVOKABLE void showStoredPort();
    // Takes the port from the typed text, stores it and starts the server, in that order.
    Q_INVOKABLE void applyPort();
    Q_INVOKABLE void checkNow();
    // True steps up, false steps down, starting from the stored limit at the time of the call.
    Q_INVOKABLE void stepCache(bool up);
    // Returns before the choice is handled if the panel answers later; the result shows up through
    // transcodingChanged.
    Q_INVOKABLE void chooseFFmpegFolder();
    Q_INVOKABLE void useDefaultFFmpeg();
    // Takes the id from a row of found. An id no longer listed is ignored, so a click on a row
    // that has just vanished does no harm.
    Q_INVOKABLE void forgetPairing(const QString& tvID);
    // Takes the id from a row of added.
    Q_INVOKABLE void removeAddedTV(const QString& tvID);

Q_SIGNALS:
    // Sent after every setLaunchAtLogin, even with the value unchanged, to pull back a switch that
    // has already moved on screen.
    void launchAtLoginChanged();
    // Covers the typed text, the stored port and the port the server reports.
    void portChanged();
    void updatesChanged();
    // Also sent when the cache size or the tools change, so handlers should stay cheap.
    void transcodingChanged();
    void tvsChanged();

private:
    // Not owned.
    Screens& screens_;
    bool launchAtLogin_;
    QString portText_;
    // The tokens are declared last and so are destroyed first, before the members that the
    // callbacks use.
    ObservationToken settingsWatch_;
    ObservationToken appWatch_;
    ObservationToken updatesWatch_;
    ObservationToken tvsWatch_;
};

// The folder panel of "Choose Folder…".
PanelRequest ffmpegFolderPanelRequest();

}  // namespace velmora::ui
