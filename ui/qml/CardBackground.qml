import QtQuick
import Velmora

// A card: content padded on all edges over a rounded, softly shadowed, hairline-edged panel.
Item {
    id: card
    property real padding: 16
    default property alias content: holder.data
    implicitWidth: holder.childrenRect.width + 2 * padding
    implicitHeight: holder.childrenRect.height + 2 * padding

    Rectangle {  // the shadow: black at 6 %, 3 points down
        anchors.fill: parent
        anchors.topMargin: 3
        anchors.bottomMargin: -3
        radius: Theme.cardRadius
        color: Qt.rgba(0, 0, 0, 0.06)
    }
    Rectangle {
        anchors.fill: parent
        radius: Theme.cardRadius
        color: SystemColors.controlBackground
        border.width: 1
        border.color: Qt.rgba(SystemColors.text.r, SystemColors.text.g, SystemColors.text.b, 0.07)
    }
    Item {
        id: holder
        anchors.fill: parent
        anchors.margins: card.padding
    }
}
