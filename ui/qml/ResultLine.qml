import QtQuick
import QtQuick.Layouts
import Velmora

// The green or red line under a sheet's form: the Apple TV's answer, verbatim.
RowLayout {
    id: line
    property string text
    property bool success: false
    visible: text !== ""
    Layout.fillWidth: true
    spacing: 6
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    SymbolIcon {
        Layout.alignment: Qt.AlignTop
        symbol: line.success ? "checkmark.circle.fill" : "xmark.circle.fill"
        size: 14
        color: line.success ? Theme.success : Theme.failure
    }
    Text {
        Layout.fillWidth: true
        text: line.text
        wrapMode: Text.WordWrap
        font.pixelSize: Theme.callout
        color: line.success ? Theme.success : Theme.failure
        Accessible.ignored: true
    }
}
