import QtQuick
import QtQuick.Layouts
import Velmora

// Placeholder of the "Transcoding" section until its screen lands.
Item {
    property MainViewModel main
    Accessible.role: Accessible.Pane
    Accessible.name: "Transcoding"

    EmptyState {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 440)
        systemImage: "bolt.horizontal"
        title: "Transcoding"
        message: "Videos being converted for the Apple TV are listed here. This screen arrives with the transcoding screen's work."
    }
}
