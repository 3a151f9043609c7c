// The peer of bench/ui_start.sh: a toy Qt Quick window (Fusion, a label and a button)
// that says when its first frame is on screen.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char** argv) {
    QQuickStyle::setStyle("Fusion");
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
        import QtQuick
        import QtQuick.Controls
        ApplicationWindow {
            width: 640; height: 480; visible: true; title: "Toy"
            Column { anchors.centerIn: parent; spacing: 8
                Label { text: "A toy window" }
                Button { text: "Press" }
            }
        })");
    if (engine.rootObjects().isEmpty()) return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [] {
        static bool first = true;
        if (first) std::fprintf(stderr, "The main window is on screen\n");
        first = false;
    }, Qt::DirectConnection);
    return QGuiApplication::exec();
}
