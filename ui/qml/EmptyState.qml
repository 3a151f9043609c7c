import QtQuick
import QtQuick.Layouts
import Velmora

// The placeholder of an empty list: a tinted symbol on a circle, a title, a message and actions.
ColumnLayout {
    id: empty
    property string systemImage
    property string title
    property string message
    default property alias actions: actionsHolder.data
    spacing: 12

    Item { Layout.preferredHeight: 16; Layout.fillWidth: true }
    Rectangle {
        Layout.alignment: Qt.AlignHCenter
        width: 64
        height: 64
        radius: 32
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
        SymbolIcon {
            anchors.centerIn: parent
            symbol: empty.systemImage
            size: 30
            color: Theme.accent
        }
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        text: empty.title
        font.pixelSize: Theme.headline
        font.bold: true
        color: SystemColors.text
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: 380
        Layout.preferredWidth: Math.min(implicitWidth, 380)
        text: empty.message
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: Theme.callout
        color: SystemColors.secondaryText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Row {
        id: actionsHolder
        Layout.alignment: Qt.AlignHCenter
        spacing: 8
    }
    Item { Layout.preferredHeight: 16; Layout.fillWidth: true }
}
