import QtQuick
import QtQuick.Layouts
import Velmora

// The rows of one list on a card.
CardBackground {
    id: card
    default property alias rows: list.data
    padding: 6
    Layout.fillWidth: true
    implicitHeight: list.implicitHeight + 2 * padding
    Accessible.role: Accessible.List

    ColumnLayout {
        id: list
        width: card.width - 2 * card.padding
        spacing: 0
    }
}
