import QtQuick
import QtQuick.Layouts
import Velmora

// A screen's heading: a large title, a wrapping subtitle and an accessory at the trailing edge.
RowLayout {
    id: header
    property string title
    property string subtitle
    default property alias accessory: accessoryHolder.data
    spacing: 16

    ColumnLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        spacing: 6
        Text {
            text: header.title
            font.pixelSize: Theme.title
            font.bold: true
            color: SystemColors.text
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            Layout.fillWidth: true
            text: header.subtitle
            visible: text !== ""
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.callout
            color: SystemColors.secondaryText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    Row {
        id: accessoryHolder
        Layout.alignment: Qt.AlignTop
    }
}
