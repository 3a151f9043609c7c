import QtQuick
import QtQuick.Layouts
import Velmora

// Placeholder of the "Shared Folders" section until its screen lands.
Item {
    property MainViewModel main
    Accessible.role: Accessible.Pane
    Accessible.name: "Shared Folders"

    EmptyState {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 440)
        systemImage: "folder"
        title: "Shared Folders"
        message: "Folders you share are listed here with their videos. This screen arrives with the shared folders' work."
    }
}
