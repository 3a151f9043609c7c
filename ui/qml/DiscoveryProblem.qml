import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// Both searches for Apple TVs failed: why, and "Look Again".
CardBackground {
    id: banner
    objectName: "discoveryProblem"
    property PlayViewModel play
    implicitHeight: row.implicitHeight + 2 * padding
    Accessible.role: Accessible.AlertMessage
    Accessible.name: play ? play.discoveryTitle : ""

    RowLayout {
        id: row
        width: parent.width
        spacing: 14
        SymbolIcon { symbol: "network.slash"; size: 24; color: Theme.warning }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            Text {
                objectName: "discoveryTitle"
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: banner.play ? banner.play.discoveryTitle : ""
                font.pixelSize: Theme.callout
                font.weight: Font.Medium
                color: SystemColors.text
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Caption { objectName: "discoveryDetail"; text: banner.play ? banner.play.discoveryDetail : "" }
        }
        VButton {
            objectName: "discoveryLookAgain"
            text: "Look Again"
            onClicked: banner.play.lookAgain()
        }
    }
}
