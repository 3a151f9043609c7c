import QtQuick
import Velmora

// One server or stream of the Apple TV: its symbol on a tinted circle, the name over the
// address line, the badges at the trailing edge; a divider under it unless it is the last.
// Anchored rather than laid out: rows are made as they scroll into view.
Item {
    id: row
    property string symbol
    property string name
    property string addressLine
    property var badges: []
    property bool divider: false
    implicitWidth: 320
    implicitHeight: 54
    Accessible.role: Accessible.ListItem
    Accessible.name: name + ", " + addressLine + (badges.length ? ", " + badges.map(b => b.text).join(", ") : "")

    Rectangle {
        id: circle
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 34
        height: 34
        radius: 17
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
        SymbolIcon { anchors.centerIn: parent; symbol: row.symbol; size: 18; color: Theme.accent }
    }
    Column {
        anchors.left: circle.right
        anchors.leftMargin: 14
        anchors.right: badgeRow.left
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            width: parent.width
            text: row.name
            elide: Text.ElideRight
            font.pixelSize: Theme.body
            font.weight: Font.Medium
            color: SystemColors.text
            Accessible.ignored: true
        }
        Text {
            width: parent.width
            text: row.addressLine
            elide: Text.ElideMiddle
            maximumLineCount: 1
            font.pixelSize: Theme.caption
            color: SystemColors.secondaryText
            Accessible.ignored: true
        }
    }
    Row {
        id: badgeRow
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        Repeater {
            model: row.badges
            delegate: Badge {
                required property var modelData
                text: modelData.text
                systemImage: modelData.symbol
                tint: modelData.accent ? Theme.accent : SystemColors.secondaryText
                Accessible.ignored: true
            }
        }
    }
    Rectangle {
        visible: row.divider
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.leftMargin: 56
        anchors.right: parent.right
        height: 1
        color: Qt.rgba(SystemColors.text.r, SystemColors.text.g, SystemColors.text.b, 0.1)
        Accessible.ignored: true
    }
}
