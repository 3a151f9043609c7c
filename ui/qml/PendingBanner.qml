import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// A file or link waits for an Apple TV to be chosen.
CardBackground {
    id: banner
    objectName: "pendingBanner"
    property PlayViewModel play
    padding: 14
    implicitHeight: row.implicitHeight + 2 * padding

    RowLayout {
        id: row
        width: parent.width
        spacing: 12
        SymbolIcon { symbol: "film.stack"; size: 16; color: Theme.accent }
        Text {
            objectName: "pendingText"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: banner.play ? banner.play.pendingText : ""
            font.pixelSize: Theme.callout
            color: SystemColors.text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        VButton {
            objectName: "pendingDismiss"
            text: "Dismiss"
            flat: true
            onClicked: banner.play.dismissPending()
        }
    }
}
