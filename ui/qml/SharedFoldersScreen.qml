import QtQuick
import QtQuick.Layouts
import Velmora

// A placeholder of the "Shared Folders" section until its screen lands: what the section is for.
Item {
    property MainViewModel main
    Accessible.role: Accessible.Pane
    Accessible.name: "Shared Folders"

    EmptyState {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 440)
        systemImage: "folder"
        title: "Shared Folders"
        message: "Share a folder, and Velmora on the Apple TV lists its videos."
        VButton {
            text: "Share a Folder…"
            enabled: main !== null
            onClicked: main.openSharePanel()
        }
    }
}
