import QtQuick
import QtQuick.Layouts
import Velmora

// A list that failed to load: why, on a card, in the list's place.
CardBackground {
    id: card
    property string text
    padding: 18
    // Its width comes from the layout; content sized from it must not size it back.
    implicitWidth: 320
    Layout.fillWidth: true
    implicitHeight: line.implicitHeight + 2 * padding
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    RowLayout {
        id: line
        width: card.width - 2 * card.padding
        spacing: 8
        SymbolIcon { Layout.alignment: Qt.AlignTop; symbol: "exclamationmark.triangle"; size: 14; color: SystemColors.secondaryText }
        Text {
            Layout.fillWidth: true
            text: card.text
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.callout
            color: SystemColors.secondaryText
            Accessible.ignored: true
        }
    }
}
