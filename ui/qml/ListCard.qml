import QtQuick
import QtQuick.Layouts
import Velmora

// The rows of one list on a card. Empty (while the first answer is awaited) it keeps a
// row's height and says so, rather than collapsing to a sliver.
CardBackground {
    id: card
    default property alias rows: list.data
    property bool empty: false
    padding: 6
    // Its width comes from the layout; content sized from it must not size it back.
    implicitWidth: 320
    Layout.fillWidth: true
    implicitHeight: (empty ? 54 : list.implicitHeight) + 2 * padding
    Accessible.role: Accessible.List

    ColumnLayout {
        id: list
        width: card.width - 2 * card.padding
        spacing: 0
    }
    Text {
        visible: card.empty
        anchors.centerIn: parent
        text: "Loading…"
        font.pixelSize: Theme.callout
        color: SystemColors.secondaryText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
