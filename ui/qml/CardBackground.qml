import QtQuick
import Velmora

// A card: content padded on all edges over a rounded, softly shadowed, hairline-edged panel.
Item {
    id: card
    property real padding: 16
    default property alias content: holder.data
    implicitWidth: holder.childrenRect.width + 2 * padding
    implicitHeight: holder.childrenRect.height + 2 * padding

    SoftShadow {
        anchors.fill: parent
        radius: Theme.cardRadius
        color: Qt.rgba(0, 0, 0, SystemColors.dark ? 0.3 : 0.08)
        offsetY: 2
        blur: 6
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
