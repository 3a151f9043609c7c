import QtQuick
import Velmora

// A capsule of text, with an optional symbol, in a tint.
Rectangle {
    id: badge
    property string text
    property string systemImage
    property color tint: Theme.accent
    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 6
    radius: height / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.13)
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        SymbolIcon {
            visible: badge.systemImage !== ""
            symbol: badge.systemImage
            size: 10
            color: badge.tint
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: badge.text
            color: badge.tint
            font.pixelSize: Theme.caption
            font.weight: Font.DemiBold
            maximumLineCount: 1
            elide: Text.ElideRight
            Accessible.ignored: true
        }
    }
}
