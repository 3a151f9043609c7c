import QtQuick
import QtQuick.Layouts
import Velmora

// One group of a settings form: an optional header over a rounded box of rows.
ColumnLayout {
    id: section
    property string header
    default property alias rows: box.data
    spacing: 6
    Layout.fillWidth: true

    Text {
        visible: section.header !== ""
        text: section.header
        font.pixelSize: Theme.callout
        font.weight: Font.DemiBold
        color: SystemColors.secondaryText
        leftPadding: 4
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: box.implicitHeight + 20
        radius: 8
        color: SystemColors.controlBackground
        border.width: 1
        border.color: Qt.rgba(SystemColors.text.r, SystemColors.text.g, SystemColors.text.b, 0.08)
        ColumnLayout {
            id: box
            anchors.fill: parent
            anchors.margins: 10
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            spacing: 8
        }
    }
}
