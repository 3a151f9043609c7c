import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// "Recently Played": one tile per recent item but the one playing now; absent when none is left.
ColumnLayout {
    id: section
    objectName: "recents"
    property RecentsViewModel recents
    visible: recents !== null && recents.count > 0
    spacing: 12

    Text {
        text: section.recents ? section.recents.title : ""
        font.pixelSize: Theme.headline
        font.bold: true
        color: SystemColors.text
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    GridView {
        id: grid
        objectName: "recentGrid"
        Layout.fillWidth: true
        // As many columns of 200 to 260 as fit, 14 apart.
        readonly property int columns: Math.max(1, Math.floor((width + 14) / (200 + 14)))
        readonly property real tileWidth: Math.min(260, width / columns - 14)
        cellWidth: width / columns
        cellHeight: tileWidth * 9 / 16 + 8 + 44 + 14
        Layout.preferredHeight: Math.ceil(count / columns) * cellHeight
        interactive: false
        model: section.recents
        delegate: RecentTile {
            width: grid.tileWidth
            recents: section.recents
        }
        Accessible.role: Accessible.List
        Accessible.name: "Recently Played"
    }
}
