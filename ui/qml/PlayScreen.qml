import QtQuick
import QtQuick.Layouts
import Velmora

// Placeholder of the "Play on Apple TV" section until its screen lands.
Item {
    property MainViewModel main
    Accessible.role: Accessible.Pane
    Accessible.name: "Play on Apple TV"

    EmptyState {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 440)
        systemImage: "play.tv"
        title: "Play on Apple TV"
        message: "Drop a video here or choose one to play it on the Apple TV. This screen arrives with the play screen's work."
    }
}
