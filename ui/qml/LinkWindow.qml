import QtQuick
import QtQuick.Controls
import Velmora

// "Play a Link": its form arrives with the link window's own work; until then it says where to go.
ApplicationWindow {
    title: "Play a Link"
    width: 540
    height: 260
    color: SystemColors.window
    EmptyState {
        anchors.centerIn: parent
        width: parent.width - 48
        systemImage: "link"
        title: "Play a Link on Apple TV"
        message: "Drop a link on the Play on Apple TV screen of the main window to send it to the Apple TV."
    }
}
