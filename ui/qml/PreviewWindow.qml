import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import Velmora

// The preview of one transcode, by its playlist's URL: played from the start while the
// window is shown, stopped and released when it is closed.
ApplicationWindow {
    id: window
    required property string url
    title: player.title
    width: 960
    height: 540
    minimumWidth: 480
    minimumHeight: 270
    color: "black"

    PreviewController {
        id: player
        objectName: "previewController"
        url: window.url
        videoOutput: output
    }
    onVisibleChanged: visible ? player.start() : player.stop()
    Component.onCompleted: if (visible) player.start()

    VideoOutput {
        id: output
        objectName: "previewVideo"
        anchors.fill: parent
        Accessible.role: Accessible.Animation
        Accessible.name: "Preview of " + player.title
    }
    // The player's one control: pause and play again.
    IconButton {
        objectName: "playPause"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 12
        symbol: player.playing ? "pause.fill" : "play.fill"
        tint: "white"
        tooltip: player.playing ? "Pause" : "Play"
        enabled: player.active
        background: Rectangle { radius: 6; color: Qt.rgba(0, 0, 0, 0.45) }
        onClicked: player.togglePause()
    }
    Text {
        anchors.centerIn: parent
        width: parent.width - 48
        visible: player.error !== ""
        text: player.error
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: Theme.callout
        color: "white"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
