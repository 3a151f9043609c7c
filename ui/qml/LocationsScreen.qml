import QtQuick
import QtQuick.Layouts
import Velmora

// A placeholder of the "Locations" section until its screen lands: what the section is for.
Item {
    property MainViewModel main
    Accessible.role: Accessible.Pane
    Accessible.name: "Locations"

    EmptyState {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 440)
        systemImage: "externaldrive.badge.plus"
        title: "Locations"
        message: "The servers and streams that Velmora on the Apple TV plays from will be listed here."
    }
}
