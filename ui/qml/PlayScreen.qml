import QtQuick
import QtQuick.Layouts
import Velmora

// A placeholder of the "Play on Apple TV" section until its screen lands: what the section is for.
Item {
    property MainViewModel main
    Accessible.role: Accessible.Pane
    Accessible.name: "Play on Apple TV"

    EmptyState {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 440)
        systemImage: "play.tv"
        title: "Play on Apple TV"
        message: "Send a video or a link to the Apple TV."
        VButton {
            text: "Choose a Video…"
            enabled: main !== null
            onClicked: main.openVideoPanel()
        }
        VButton {
            text: "Play a Link…"
            enabled: main !== null
            onClicked: main.openLinkWindow()
        }
    }
}
