import QtQuick
import QtQuick.Layouts
import Velmora

// Placeholder of the "Locations" section until its screen lands.
Item {
    property MainViewModel main
    Accessible.role: Accessible.Pane
    Accessible.name: "Locations"

    EmptyState {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 440)
        systemImage: "externaldrive.badge.plus"
        title: "Locations"
        message: "The Apple TV's servers and streams are listed here. This screen arrives with the locations' work."
    }
}
