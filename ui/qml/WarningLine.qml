import QtQuick
import QtQuick.Layouts
import Velmora

// A caption-sized warning with its triangle, in the theme's warning colour.
RowLayout {
    id: line
    property string text
    visible: text !== ""
    Layout.fillWidth: true
    spacing: 6
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    SymbolIcon {
        Layout.alignment: Qt.AlignTop
        symbol: "exclamationmark.triangle"
        size: 12
        color: Theme.warning
    }
    Text {
        Layout.fillWidth: true
        text: line.text
        wrapMode: Text.WordWrap
        font.pixelSize: Theme.caption
        color: Theme.warning
        Accessible.ignored: true
    }
}
