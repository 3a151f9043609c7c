import QtQuick
import QtQuick.Layouts
import Velmora

// One server or stream of the Apple TV: its symbol on a tinted circle, the name over the
// address line, the badges at the trailing edge; a divider under it unless it is the last.
ColumnLayout {
    id: entry
    property alias symbol: row.symbol
    property alias name: row.name
    property alias addressLine: row.addressLine
    property alias badges: row.badges
    property bool divider: false
    Layout.fillWidth: true
    spacing: 0

    RowLayout {
        id: row
        Layout.fillWidth: true
        property string symbol
        property string name
        property string addressLine
        property var badges: []
        spacing: 14
        Accessible.role: Accessible.ListItem
        Accessible.name: name + ", " + addressLine + (badges.length ? ", " + badges.map(b => b.text).join(", ") : "")

        Rectangle {
            Layout.preferredWidth: 34
            Layout.preferredHeight: 34
            Layout.leftMargin: 12
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            radius: 17
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
            SymbolIcon { anchors.centerIn: parent; symbol: row.symbol; size: 18; color: Theme.accent }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: row.name
                elide: Text.ElideRight
                font.pixelSize: Theme.body
                font.weight: Font.Medium
                color: SystemColors.text
                Accessible.ignored: true
            }
            Text {
                Layout.fillWidth: true
                text: row.addressLine
                elide: Text.ElideMiddle
                maximumLineCount: 1
                font.pixelSize: Theme.caption
                color: SystemColors.secondaryText
                Accessible.ignored: true
            }
        }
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
        Item { Layout.preferredWidth: 0 }
    }
    Rectangle {
        visible: entry.divider
        Layout.fillWidth: true
        Layout.leftMargin: 56
        implicitHeight: 1
        color: Qt.rgba(SystemColors.text.r, SystemColors.text.g, SystemColors.text.b, 0.1)
        Accessible.ignored: true
    }
}
