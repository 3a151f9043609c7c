/*
 * Carries the desktop ports out through Qt, D-Bus and the file system. The clipboard, link and
 * reveal classes hold no state and finish their work within the call. XdgAutostart keeps the
 * switch in the entry file itself, so isEnabled reads back what setEnabled wrote or what another
 * program changed there. QuickFilePanels works across calls: choose makes a QML panel and hands it
 * a PanelAnswer, the panel calls that object with the paths, and the answer passes them to the
 * caller's callback and disposes of the panel.
 */
#include "ui/desktop.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QUrl>
#include <QWindow>

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "base/atomic_file.h"
#include "base/support_folders.h"

namespace velmora::ui {

std::string QtClipboard::text() const {
    return QGuiApplication::clipboard()->text().toStdString();
}

void QtClipboard::setText(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

bool DesktopURLOpener::open(const std::string& url) {
    // StrictMode makes a malformed URL invalid instead of repairing it, so such text gives false
    // here and never reaches the desktop.
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    return parsed.isValid() && QDesktopServices::openUrl(parsed);
}

void FileManagerRevealer::reveal(const std::string& path) {
    const QUrl file = QUrl::fromLocalFile(QString::fromStdString(path));
    auto call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                               "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{file.toString()} << QString();
    // Blocks the calling thread for up to 2000 ms. A missing service and a timeout both come back
    // as an error message, which leads to the folder below.
    const auto reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ErrorMessage) return;
    // No file manager on the bus that selects items: open the folder that holds it.
    const auto folder = std::filesystem::path(path).parent_path();
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

std::string autostartEntry(const std::filesystem::path& executable) {
    // The Exec key's quoting: the path in double quotes, with ", `, $ and \ escaped.
    std::string quoted = "\"";
    for (const char c : executable.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // A backslash in an Exec value is itself escaped once more by the string rules.
    std::string exec;
    // The second pass works on the first one's result: /opt/a$b becomes "/opt/a\$b" and then
    // "/opt/a\\$b". A backslash in the path ends up as four. A reader undoes the two layers in the
    // opposite order, so the passes can't be swapped.
    for (const char c : quoted) {
        if (c == '\\') exec += '\\';
        exec += c;
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Velmora Companion\n"
           "Comment=Shares videos with the Velmora app on Apple TVs\n"
           "Exec=" + exec + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

XdgAutostart::XdgAutostart(std::filesystem::path folder, std::filesystem::path executable)
    : folder_(std::move(folder)), executable_(std::move(executable)) {}

std::filesystem::path XdgAutostart::standardFolder() {
    return xdgConfigHome() / "autostart";
}

// A missing or unreadable entry counts as off. One that is there counts as on unless a whole line
// switches it off, which lets a desktop's own settings disable the entry without deleting it.
bool XdgAutostart::isEnabled() const {
    std::ifstream entry(entryFile());
    if (!entry) return false;
    std::string line;
    while (std::getline(entry, line)) {
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
    }
    return true;
}

std::optional<std::string> XdgAutostart::setEnabled(bool enabled) {
    std::error_code error;
    if (!enabled) {
        // Removing a file that isn't there sets no error, so switching off twice succeeds.
        std::filesystem::remove(entryFile(), error);
        if (error) return "can't remove " + entryFile().string() + ": " + error.message();
        return std::nullopt;
    }
    std::filesystem::create_directories(folder_, error);
    if (error) return "can't make " + folder_.string() + ": " + error.message();
    // Exceptions from the write become returned text, so callers have one way of learning about a
    // failure.
    try {
        writeFileAtomically(entryFile(), autostartEntry(executable_));
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return std::nullopt;
}

QuickFilePanels::QuickFilePanels(QQmlEngine& engine, std::function<QWindow*()> parent)
    : engine_(engine), parent_(std::move(parent)) {}

void PanelAnswer::answer(const QStringList& paths) {
    std::vector<std::string> chosen;
    for (const auto& path : paths) chosen.push_back(path.toStdString());
    // Once: a dialog's accepted and closed may both report.
    if (done_) std::exchange(done_, nullptr)(std::move(chosen));
    // The parent is the panel, which owns this object, so both go together. The deletion is
    // deferred because the panel may still be running the handler that called here.
    if (parent()) parent()->deleteLater();
}

void QuickFilePanels::choose(const PanelRequest& request, std::function<void(std::vector<std::string>)> done) {
    QQmlComponent component(&engine_, QUrl("qrc:/qt/qml/Velmora/FilePanel.qml"));
    QStringList filters;
    for (const auto& filter : request.nameFilters) filters.append(QString::fromStdString(filter));
    auto* answer = new PanelAnswer(std::move(done));
    // The user's videos folder when there is one, else home.
    QString start = request.startInVideos ? QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) : "";
    // The videos location can name a folder that doesn't exist, hence the check on disk as well as
    // for an empty path.
    if (start.isEmpty() || !QFileInfo(start).isDir()) start = QDir::homePath();
    QObject* panel = component.createWithInitialProperties({
        {"title", QString::fromStdString(request.title)},
        {"acceptLabel", QString::fromStdString(request.acceptLabel)},
        {"folders", request.kind == PanelRequest::Kind::folders},
        {"nameFilters", filters},
        {"parentWindow", QVariant::fromValue(parent_ ? parent_() : nullptr)},
        {"startFolder", QUrl::fromLocalFile(start)},
        {"answer", QVariant::fromValue<QObject*>(answer)},
    });
    // Without a panel the answer has no parent to delete it, so the queued call reports an empty
    // choice and then deletes it.
    if (!panel) {
        qWarning("The file panel could not be made: %s", qPrintable(component.errorString()));
        // Answered later, as a panel would be.
        QMetaObject::invokeMethod(answer, [answer] { answer->answer({}); delete answer; }, Qt::QueuedConnection);
        return;
    }
    // From here the panel owns the answer, and answer() finds the panel to delete through
    // parent(). This has to come before the panel is shown and can reply.
    answer->setParent(panel);
    QMetaObject::invokeMethod(panel, "show");
}

}  // namespace velmora::ui
