/*
 * Backs the settings window: each getter asks a port for its current value, and each change made
 * by the user is written to a port. The constructor registers observers that turn port changes
 * into the signals QML listens to, so most setters emit nothing themselves. Two values are held
 * here instead: the login switch state as last read from the system, and the port text as typed,
 * which reaches the settings only through applyPort.
 */
#include "ui/settings_view_model.h"

#include <QPointer>

#include <algorithm>

#include "base/log.h"
#include "ui/present/formats.h"
#include "ui/present/settings.h"

namespace velmora::ui {

namespace {

// The id text in each row is what QML passes back to forgetPairing and removeAddedTV, so it must
// be built exactly as tvWithID builds it for comparison.
QVariantList tvRows(const std::vector<AppleTV>& tvs) {
    QVariantList rows;
    for (const auto& tv : tvs) {
        rows.append(QVariantMap{{"id", qText(tv.id())}, {"name", qText(tv.name)}, {"address", qText(tvAddress(tv))}});
    }
    return rows;
}

// Returns a copy, so the TV stays usable when the list it came from is a temporary or is changed
// by the calls that follow. An unknown id gives nullopt.
std::optional<AppleTV> tvWithID(const std::vector<AppleTV>& tvs, const QString& id) {
    const auto found = std::find_if(tvs.begin(), tvs.end(), [&](const AppleTV& tv) { return qText(tv.id()) == id; });
    if (found == tvs.end()) return std::nullopt;
    return *found;
}

}  // namespace

PanelRequest ffmpegFolderPanelRequest() {
    return {
        .kind = PanelRequest::Kind::folders,
        .title = "Choose the folder that holds ffmpeg and ffprobe.",
        .acceptLabel = "Choose",
        .message = "Choose the folder that holds ffmpeg and ffprobe.",
        .nameFilters = {},
        .startInVideos = false,
    };
}

SettingsViewModel::SettingsViewModel(Screens& screens, QObject* parent)
    : QObject(parent), screens_(screens), launchAtLogin_(screens.autostart.isEnabled()) {
    // Fills the field before the observers are registered; portText_ starts out empty.
    showStoredPort();
    // The callbacks capture this, so each token is kept in a member for as long as the model
    // lives.
    settingsWatch_ = screens_.settings.observe([this](SettingsPort::Change change) {
        switch (change) {
            case SettingsPort::Change::port:
                Q_EMIT portChanged();
                break;
            // These three share one path: the transcoder's environment is updated first, then QML
            // is told.
            case SettingsPort::Change::quality:
            case SettingsPort::Change::allowSoftwareDecode:
            case SettingsPort::Change::maxCacheGB:
                // The transcoder takes the new values for its next session.
                screens_.app.updateTranscoderEnvironment();
                Q_EMIT transcodingChanged();
                break;
            // Only the bindings are refreshed here. The methods that store a folder call
            // checkTools themselves, and its outcome comes back through the app observer below.
            case SettingsPort::Change::ffmpegFolder:
                Q_EMIT transcodingChanged();
                break;
            default:
                break;
        }
    });
    appWatch_ = screens_.app.observe([this](AppPort::Change change) {
        // The server's own port feeds busyPortNote, so a change of it has to refresh the port
        // properties even when the stored port stays the same.
        if (change == AppPort::Change::serverPort) Q_EMIT portChanged();
        if (change == AppPort::Change::tools || change == AppPort::Change::cacheBytes ||
            change == AppPort::Change::toolsChecked) {
            Q_EMIT transcodingChanged();
        }
    });
    updatesWatch_ = screens_.updates.observe([this](UpdatesPort::Change) { Q_EMIT updatesChanged(); });
    tvsWatch_ = screens_.tvs.observe([this](TVBrowserPort::Change) { Q_EMIT tvsChanged(); });
}

void SettingsViewModel::setLaunchAtLogin(bool on) {
    // Once each way at most: a refused switch-on is followed by one switch-off, and the
    // switch then shows what the system reports.
    bool wanted = on;
    // Switching on with a refusal: the first pass asks for true and reads back false, so wanted
    // becomes false; the second pass asks for false, reads false and leaves the loop. An accepted
    // change ends after one pass.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (const auto failure = screens_.autostart.setEnabled(wanted)) {
            serverLog().error("Launch at login: %{public}s", *failure);
        }
        // The state read back decides, not the result of the call: a reported failure still counts
        // as done when the system shows the wanted state.
        const bool now = screens_.autostart.isEnabled();
        if (now == wanted) break;
        wanted = now;
    }
    const bool shown = screens_.autostart.isEnabled();
    // A QML switch has already moved; tell it the real state even when ours did not change.
    launchAtLogin_ = shown;
    Q_EMIT launchAtLoginChanged();
}

// The ui:: prefix is needed here and in the similar getters below: inside the class the bare name
// finds the member and hides the free function.
QString SettingsViewModel::keepsServingCaption() const {
    return qText(ui::keepsServingCaption(screens_.trayIcon));
}

// Changes the typed text only. Equal text returns early, so a field writing back the value it was
// just given causes no further signal.
void SettingsViewModel::setPortText(const QString& text) {
    if (text == portText_) return;
    portText_ = text;
    Q_EMIT portChanged();
}

// Compares what is typed with what is stored, so the answer can change with every edit as well as
// with a new stored port.
bool SettingsViewModel::applyEnabled() const {
    return ui::applyEnabled(portText_.toStdString(), screens_.settings.port());
}

QString SettingsViewModel::busyPortNote() const {
    return qText(ui::busyPortNote(screens_.app.serverPort(), screens_.settings.port()).value_or(""));
}

QString SettingsViewModel::updatesFootnote() const {
    const auto& updates = screens_.updates;
    return qText(ui::updatesFootnote(updates.checksAutomatically(), updates.installsAutomatically(),
                                     updates.lastCheck(), screens_.now()));
}

QStringList SettingsViewModel::qualityCaptions() const {
    QStringList captions;
    // The order must match the numeric values of the enum, because qualityIndex and
    // setQualityIndex cast directly between index and enum.
    for (const auto quality : {TranscodeSettings::Quality::efficient, TranscodeSettings::Quality::balanced,
                               TranscodeSettings::Quality::high}) {
        captions.append(qText(qualityCaption(quality)));
    }
    return captions;
}

void SettingsViewModel::setQualityIndex(int index) {
    // Keeps values such as the -1 of a combo box without a selection from being cast to an enum
    // value that does not exist.
    if (index < 0 || index > 2) return;
    screens_.settings.setQuality(static_cast<TranscodeSettings::Quality>(index));
}

QString SettingsViewModel::qualityExplanation() const {
    return qText(ui::qualityExplanation(screens_.settings.quality()));
}

QString SettingsViewModel::decodeTitle() const {
    return qText(decodeSwitchTitle());
}

QString SettingsViewModel::decodeExplanation() const {
    return qText(ui::decodeExplanation());
}

QString SettingsViewModel::cacheLabel() const {
    return qText(cacheLimitLabel(screens_.settings.maxCacheGB()));
}

// Together with canStepCacheUp this keeps the limits exclusive: at cacheStepperMinimum itself
// there is no further step down.
bool SettingsViewModel::canStepCacheDown() const {
    return screens_.settings.maxCacheGB() > cacheStepperMinimum;
}

bool SettingsViewModel::canStepCacheUp() const {
    return screens_.settings.maxCacheGB() < cacheStepperMaximum;
}

QString SettingsViewModel::cacheInUse() const {
    return qText(fileByteCount(screens_.app.cacheBytes()));
}

QString SettingsViewModel::toolsText() const {
    return qText(toolsDescription(screens_.app.tools()).value_or("Not found"));
}

QString SettingsViewModel::ffmpegNote() const {
    return qText(ui::ffmpegNote());
}

QString SettingsViewModel::foundNote() const {
    const auto note = foundTVsNote(screens_.tvs.discoveryProblem(), screens_.tvs.discovered().empty());
    return note ? qText(note->text) : QString();
}

// Must pass the same arguments as foundNote, so that the warning flag belongs to the text shown.
// No note counts as no warning.
bool SettingsViewModel::foundNoteIsWarning() const {
    const auto note = foundTVsNote(screens_.tvs.discoveryProblem(), screens_.tvs.discovered().empty());
    return note && note->warning;
}

QVariantList SettingsViewModel::found() const {
    return tvRows(screens_.tvs.discovered());
}

QString SettingsViewModel::addedNote() const {
    return qText(addedTVsNote(screens_.tvs.manual().empty()).value_or(""));
}

QVariantList SettingsViewModel::added() const {
    return tvRows(screens_.tvs.manual());
}

// Replaces text that was typed but not applied. It goes through setPortText, so nothing is
// signalled when the field already shows the stored port.
void SettingsViewModel::showStoredPort() {
    setPortText(QString::number(screens_.settings.port()));
}

void SettingsViewModel::applyPort() {
    // Text that yields no port leaves the settings, the server and the field as they are.
    const auto port = portToApply(portText_.toStdString());
    if (!port) return;
    screens_.settings.setPort(*port);
    // Also with the stored port unchanged: Return restarts the server on it.
    screens_.app.startServer();
    // Emitted here as well as from the observers, so applyEnabled and busyPortNote are read again
    // even if neither port reported a change.
    Q_EMIT portChanged();
}

void SettingsViewModel::checkNow() {
    // Asks again at the moment of the call, since the state may have changed after QML last read
    // canCheck.
    if (!canCheck()) return;
    screens_.windows.open("settings");
    screens_.updates.checkForUpdates();
}

void SettingsViewModel::stepCache(bool up) {
    const auto next = cacheStep(screens_.settings.maxCacheGB(), up);
    // When the step leads nowhere nothing is written, which also spares the transcoder update that
    // a cache change sets off.
    if (next != screens_.settings.maxCacheGB()) screens_.settings.setMaxCacheGB(next);
}

void SettingsViewModel::chooseFFmpegFolder() {
    // The callback may run after this model is destroyed; the QPointer is then null and the choice
    // is dropped.
    screens_.panels.choose(ffmpegFolderPanelRequest(), [self = QPointer(this)](std::vector<std::string> paths) {
        // An empty list means nothing was chosen, and the stored folder stays. Of several paths
        // the first is used.
        if (!self || paths.empty()) return;
        // The same folder again is stored again and searched again.
        self->screens_.settings.setFfmpegFolder(paths.front());
        self->screens_.app.checkTools();
    });
}

void SettingsViewModel::useDefaultFFmpeg() {
    screens_.settings.setFfmpegFolder("");
    // The settings observer does not look for the tools, so the search has to be started here,
    // after the folder is stored.
    screens_.app.checkTools();
}

void SettingsViewModel::forgetPairing(const QString& tvID) {
    // Searches the discovered TVs, while removeAddedTV searches those added by hand; an id from
    // the other list alone does nothing.
    const auto tv = tvWithID(screens_.tvs.discovered(), tvID);
    if (!tv) return;
    screens_.tvs.saveWebPIN(std::nullopt, *tv);
    screens_.app.forgetTVPairing(*tv);
}

void SettingsViewModel::removeAddedTV(const QString& tvID) {
    const auto tv = tvWithID(screens_.tvs.manual(), tvID);
    if (tv) screens_.tvs.removeManualTV(*tv);
}

}  // namespace velmora::ui
