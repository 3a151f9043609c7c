import QtQuick
import QtQuick.Layouts
import Velmora

// A note under a control: caption size, secondary colour, wrapping to the form's width.
Text {
    Layout.fillWidth: true
    wrapMode: Text.WordWrap
    font.pixelSize: Theme.caption
    color: SystemColors.secondaryText
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
