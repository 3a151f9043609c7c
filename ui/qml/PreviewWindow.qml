import QtQuick
import QtQuick.Controls
import Velmora

// The preview of one transcode, by its playlist's URL.
ApplicationWindow {
    required property string url
    title: "Preview"
    width: 960
    height: 540
    color: "black"
    EmptyState {
        anchors.centerIn: parent
        width: parent.width - 48
        systemImage: "film"
        title: "Preview"
        message: url
    }
}
