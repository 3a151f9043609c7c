/*
 * Keeps the main window's section, sidebar rows and footer as snapshots built from the ports, and
 * turns the menu's commands into port calls. The constructor restores the section, subscribes to
 * the app, sender and updates ports, then builds the first rows and footer. After that a relevant
 * change rebuilds a snapshot, and a signal goes out only if the result differs from the stored
 * one. Commands don't touch the rows or the footer: they call a port, and the effect comes back
 * through the observers. The two panels answer later, through callbacks that must cope with this
 * object being gone.
 */
#include "ui/main_view_model.h"

#include <QPointer>

#include <algorithm>

#include "model/app_model.h"

namespace velmora::ui {

namespace {

// Written by setSection and read by the constructor. Changing it loses the section that users have
// stored.
constexpr const char* sectionKey = "section";

// A missing key and a value that is not a string both give nullopt, so the conversion below is
// reached only with a string.
std::optional<std::string> storedSection(const UserDefaults& defaults) {
    const auto stored = defaults.object(sectionKey);
    if (!stored || !stored->is_string()) return std::nullopt;
    return stored->get<std::string>();
}

}  // namespace

PanelRequest videoPanelRequest() {
    return {
        .kind = PanelRequest::Kind::file,
        .title = "Play a Video on Apple TV",
        .acceptLabel = "Play",
        .message = "",
        .nameFilters = {"Videos (*.mp4 *.m4v *.mov *.avi *.ts *.mpg *.mpeg *.mkv *.webm *.m2ts *.mts *.flv *.wmv "
                        "*.ogv *.vob *.divx *.rmvb *.3gp)"},
    };
}

// The folders kind can answer with several paths, and openSharePanel passes on the whole list.
PanelRequest sharePanelRequest() {
    return {
        .kind = PanelRequest::Kind::folders,
        .title = "Share Folders with Apple TV",
        .acceptLabel = "Share",
        .message = "",
        .nameFilters = {},
    };
}

MainViewModel::MainViewModel(Screens& screens, QObject* parent)
    : QObject(parent), screens_(screens), section_(SidebarSection::play) {
    // Kept in a named local because the string_view made on the next line points into it. A
    // temporary would be gone before restoredSection read it.
    const auto stored = storedSection(screens_.defaults);
    section_ = restoredSection(stored ? std::optional<std::string_view>(*stored) : std::nullopt);
    // Only the changes that feed the footer or a badge are handled; others, such as cacheBytes,
    // fall to the default. The callback captures this, so the subscription must not outlive the
    // object.
    appWatch_ = screens_.app.observe([this](AppPort::Change change) {
        switch (change) {
            case AppPort::Change::serverPort:
            case AppPort::Change::serverError:
            case AppPort::Change::clients:
                refreshFooter();
                break;
            case AppPort::Change::sessions:
                refreshRows();
                break;
            default:
                break;
        }
    });
    // Of the sender's state the rows use only whether it is playing, so the phase is the one
    // change that matters here.
    senderWatch_ = screens_.sender.observe([this](SenderPort::Change change) {
        if (change == SenderPort::Change::phase) refreshRows();
    });
    updatesWatch_ = screens_.updates.observe([this](UpdatesPort::Change change) {
        if (change == UpdatesPort::Change::canCheck) Q_EMIT updatesChanged();
    });
    // Fill both snapshots from the present state, so that the first paint does not depend on a
    // later change.
    refreshRows();
    refreshFooter();
}

void MainViewModel::setSection(const QString& raw) {
    const auto next = sectionFromRaw(raw.toStdString());
    // Choosing the section already shown stops here too: nothing is stored and no signal goes out,
    // so a two-way binding can't loop.
    if (!next || *next == section_) return;
    section_ = *next;
    // Stores the row's raw text, the same form that QML passes in, and not the enum's number.
    // Reordering the enum therefore leaves stored choices intact.
    screens_.defaults.set(sectionKey, std::string(sidebarRow(section_).raw));
    Q_EMIT sectionChanged();
}

bool MainViewModel::updatesAvailable() const {
    return screens_.updates.available();
}

bool MainViewModel::canCheckForUpdates() const {
    return screens_.updates.available() && screens_.updates.canCheck();
}

// Rebuilds the whole list and compares it with the stored one. If a session changes but two
// transcodes are still active, the badge inputs are equal, the lists match, and QML keeps its
// delegates.
void MainViewModel::refreshRows() {
    const BadgeInputs inputs{
        .playing = screens_.sender.phase().which == SendController::Phase::Case::playing,
        .activeTranscodes = static_cast<long long>(activeTranscodeCount(screens_.app.sessions())),
    };
    QVariantList rows;
    for (const auto& row : sidebarRows) {
        rows.append(QVariantMap{
            {"raw", qText(std::string(row.raw))},
            {"title", qText(std::string(row.title))},
            {"symbol", qText(std::string(row.symbol))},
            {"badge", sidebarBadgeCount(row.section, inputs)},
        });
    }
    if (rows == rows_) return;
    // Stored before the signal, because handlers read rows() again while the signal is being
    // delivered.
    rows_ = std::move(rows);
    Q_EMIT rowsChanged();
}

void MainViewModel::refreshFooter() {
    auto next = footerTexts({
        .port = screens_.app.serverPort(),
        .error = screens_.app.serverError(),
        .clientCount = static_cast<long long>(screens_.app.clients().size()),
        .hostName = screens_.app.localHostName(),
    });
    // The footer takes only the number of clients. If one client leaves as another arrives, the
    // count is unchanged and no signal is sent.
    if (next == footer_) return;
    footer_ = std::move(next);
    Q_EMIT footerChanged();
}

void MainViewModel::tryAgain() {
    screens_.app.startServer();
}

void MainViewModel::openVideoPanel() {
    // The panel answers later; the window may be gone by then.
    screens_.panels.choose(videoPanelRequest(), [self = QPointer(this)](std::vector<std::string> paths) {
        // The QPointer turns null when the view model is destroyed. An empty list means that
        // nothing was chosen, and then the section stays as it was.
        if (!self || paths.empty()) return;
        // The send shows on the play screen, wherever the window was.
        self->setSection("play");
        // Only the first path is played, as the request asks for a single file.
        self->screens_.app.play(paths.front());
    });
}

void MainViewModel::openSharePanel() {
    screens_.panels.choose(sharePanelRequest(), [self = QPointer(this)](std::vector<std::string> paths) {
        if (!self || paths.empty()) return;
        // The menu's command may come from any screen; the new folders show on theirs.
        self->setSection("folders");
        self->screens_.library.addSharedFolders(paths);
    });
}

void MainViewModel::openLinkWindow() {
    screens_.windows.open("link");
}

void MainViewModel::openSettings() {
    screens_.windows.open("settings");
}

void MainViewModel::checkForUpdates() {
    // Tested again here, since the port's own checkForUpdates does not look at canCheck().
    if (!canCheckForUpdates()) return;
    screens_.windows.open("main");
    screens_.updates.checkForUpdates();
}

void MainViewModel::quit() {
    screens_.quit();
}

}  // namespace velmora::ui
