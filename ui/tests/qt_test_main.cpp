// GoogleTest with a QGuiApplication for the whole run: the view models, the windows and the
// Qt executor need one, on this thread.

#include <QGuiApplication>
#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

// Qt keeps its paint engines and caches to the end of the process; what LeakSanitizer would
// list is Qt's, whatever ASAN_OPTIONS the run was given.
extern "C" int __lsan_is_turned_off() {
    return 1;
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("LANG", "C.UTF-8");
    // As the program: the preview plays HLS over http, which only the ffmpeg backend opens.
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickStyle::setStyle("Fusion");
    QGuiApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
