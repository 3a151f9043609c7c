// The file and folder panels as the program opens them. Where the desktop offers no
// dialogs of its own (no GTK theme, a bare X server) Qt draws its own over the window;
// those need modules of their own, and without them the buttons that open a panel did nothing.

#include "ui/desktop.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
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

TEST(QuickFilePanelsTest, QtsOwnPanelsOpenOverTheWindowAndEscapeAnswersNoPaths) {
    for (const auto kind : {PanelRequest::Kind::file, PanelRequest::Kind::folders}) {
        SCOPED_TRACE(kind == PanelRequest::Kind::file ? "file" : "folders");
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
                                          : std::vector<std::string>{}},
                      [&](std::vector<std::string> paths) { answered = std::move(paths); });
        const bool shown = spinUntil([&] { return panelShown(window) || answered; }, 5000);
        qInstallMessageHandler(before);

        EXPECT_TRUE(shown && !answered) << "no panel: " << warnings.join("\n").toStdString();
        for (const auto& warning : warnings) EXPECT_FALSE(warning.contains("Failed to load")) << warning.toStdString();

        QTest::keyClick(&window, Qt::Key_Escape);
        ASSERT_TRUE(spinUntil([&] { return answered.has_value(); }, 5000));
        EXPECT_TRUE(answered->empty());
    }
}

}  // namespace
}  // namespace velmora::ui
