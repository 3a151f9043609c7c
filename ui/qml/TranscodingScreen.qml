import QtQuick
import QtQuick.Layouts
import Velmora

// A placeholder of the "Transcoding" section until its screen lands: what the section is for.
Item {
    property MainViewModel main
    Accessible.role: Accessible.Pane
    Accessible.name: "Transcoding"

    EmptyState {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 440)
        systemImage: "bolt.horizontal"
        title: "Transcoding"
        message: "Videos that the Apple TV can't play as they are will be converted here while they play."
    }
}
