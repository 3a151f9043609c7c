import QtQuick
import QtQuick.Layouts
import Velmora

// The devices that fetched something in the last two minutes; nothing without any.
ColumnLayout {
    id: devicesView
    required property DevicesViewModel devices
    visible: devices.rows.length > 0
    spacing: 12

    Text {
        text: "Connected Now"
        font.pixelSize: Theme.headline
        font.bold: true
        color: SystemColors.text
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    CardBackground {
        Layout.fillWidth: true
        padding: 4
        Column {
            width: parent.width
            Repeater {
                model: devicesView.devices.rows
                Item {
                    required property var modelData
                    objectName: "device-" + modelData.address
                    width: parent.width
                    implicitHeight: line.implicitHeight + 18
                    Accessible.role: Accessible.ListItem
                    Accessible.name: modelData.label + ", " + modelData.address + ", " + modelData.path
                    RowLayout {
                        id: line
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        spacing: 12
                        Item {
                            implicitWidth: 24
                            implicitHeight: 20
                            SymbolIcon {
                                objectName: "deviceSymbol"
                                anchors.centerIn: parent
                                symbol: modelData.symbol
                                size: 18
                                color: Theme.accent
                            }
                        }
                        ColumnLayout {
                            spacing: 1
                            Text {
                                text: modelData.label
                                font.pixelSize: Theme.callout
                                font.weight: Font.Medium
                                color: SystemColors.text
                                Accessible.ignored: true
                            }
                            Text {
                                text: modelData.address
                                font.pixelSize: Theme.caption
                                font.family: "monospace"
                                color: SystemColors.secondaryText
                                Accessible.ignored: true
                            }
                        }
                        Item { Layout.fillWidth: true }
                        Text {
                            // The end of the path is what tells the video.
                            objectName: "devicePath"
                            Layout.maximumWidth: 360
                            Layout.preferredWidth: Math.min(implicitWidth, 360)
                            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                            horizontalAlignment: Text.AlignRight
                            text: modelData.path
                            elide: Text.ElideLeft
                            maximumLineCount: 1
                            font.pixelSize: Theme.caption
                            color: SystemColors.secondaryText
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }
    }
}
