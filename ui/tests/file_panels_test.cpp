// The file and folder panels as the program opens them. Where the desktop offers no
// dialogs of its own (no GTK theme, a bare X server) Qt draws its own over the window;
// those need a module of their own, without which Add Folder did nothing and Play a Video crashed.

#include "ui/desktop.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/tests/spin_until.h"

namespace velmora::ui {
namespace {

QStringList warnings;

void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) warnings.append(message);
}

// Whether Qt's own panel stands open over the window: a visible popup on the
// window's overlay, the only item the bare window holds.
bool panelShown(QQuickWindow& window) {
    for (QQuickItem* overlay : window.contentItem()->childItems()) {
        for (QQuickItem* child : overlay->childItems()) {
            if (child->isVisible() && child->width() > 100) return true;
        }
    }
    return false;
}

// The folder Qt's own panel shows: its popup's `currentFolder`.
QUrl shownFolder(QQuickWindow& window) {
    for (QQuickItem* overlay : window.contentItem()->childItems()) {
        for (QQuickItem* child : overlay->childItems()) {
            for (QObject* at = child; at; at = at->parent()) {
                const QVariant folder = at->property("currentFolder");
                if (folder.isValid()) return folder.toUrl();
            }
        }
    }
    return {};
}

TEST(QuickFilePanelsTest, QtsOwnPanelsOpenWhereTheUserLooksAndEscapeAnswersNoPaths) {
    // A home of its own with a Videos folder; the program's own folder is elsewhere.
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkpath("Videos"));
    const QByteArray homeBefore = qgetenv("HOME");
    const QByteArray configBefore = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", homeBefore);
        qputenv("XDG_CONFIG_HOME", configBefore);
    });
    struct Case {
        const char* label;
        PanelRequest::Kind kind;
        bool startInVideos;
        QString opensIn;
    };
    for (const auto& [label, kind, startInVideos, opensIn] :
         {Case{"a video", PanelRequest::Kind::file, true, home.path() + "/Videos"},
          Case{"folders to share", PanelRequest::Kind::folders, true, home.path() + "/Videos"},
          Case{"ffmpeg's folder", PanelRequest::Kind::folders, false, home.path()}}) {
        SCOPED_TRACE(label);
        QQmlEngine engine;
        engine.addImportPath("qrc:/qt/qml");
        QQuickWindow window;
        window.resize(900, 640);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QuickFilePanels panels(engine, [&] { return &window; });
        ASSERT_FALSE(panelShown(window));

        warnings.clear();
        const QtMessageHandler before = qInstallMessageHandler(keepWarning);
        std::optional<std::vector<std::string>> answered;
        panels.choose({.kind = kind,
                       .title = "Choose",
                       .acceptLabel = "Share",
                       .nameFilters = kind == PanelRequest::Kind::file
                                          ? std::vector<std::string>{"Videos (*.mp4 *.mkv)"}
                                          : std::vector<std::string>{},
                       .startInVideos = startInVideos},
                      [&](std::vector<std::string> paths) { answered = std::move(paths); });
        const bool shown = spinUntil([&] { return panelShown(window) || answered; }, 5000);
        qInstallMessageHandler(before);

        EXPECT_TRUE(shown && !answered) << "no panel: " << warnings.join("\n").toStdString();
        for (const auto& warning : warnings) EXPECT_FALSE(warning.contains("Failed to load")) << warning.toStdString();
        EXPECT_EQ(shownFolder(window).toLocalFile().toStdString(), opensIn.toStdString());

        QTest::keyClick(&window, Qt::Key_Escape);
        ASSERT_TRUE(spinUntil([&] { return answered.has_value(); }, 5000));
        EXPECT_TRUE(answered->empty());
    }
}

}  // namespace
}  // namespace velmora::ui
