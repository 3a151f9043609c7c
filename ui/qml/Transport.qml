import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// Back 10 seconds, pause or play, forward 10 seconds and stop, on a capsule.
Rectangle {
    id: transport
    property NowPlayingViewModel card
    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 8
    radius: height / 2
    color: Qt.rgba(1, 1, 1, 0.1)
    border.color: Qt.rgba(1, 1, 1, 0.12)

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Repeater {
            model: transport.card ? transport.card.transport : []
            delegate: RowLayout {
                required property var modelData
                spacing: 6
                Rectangle {
                    visible: modelData.operation === "stop"
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: 18
                    color: Qt.rgba(1, 1, 1, 0.2)
                }
                AbstractButton {
                    id: button
                    objectName: "transport-" + modelData.operation
                    readonly property string symbol: modelData.symbol
                    Layout.preferredWidth: modelData.large ? 38 : 30
                    Layout.preferredHeight: 30
                    hoverEnabled: true
                    ToolTip.visible: hovered
                    ToolTip.text: modelData.name
                    ToolTip.delay: 600
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.name
                    Accessible.onPressAction: clicked()
                    onClicked: transport.card.press(modelData.operation)
                    contentItem: Item {
                        SymbolIcon {
                            anchors.centerIn: parent
                            symbol: button.symbol
                            size: modelData.large ? 18 : 14
                            color: "white"
                            opacity: button.pressed ? 0.6 : 1
                        }
                    }
                }
            }
        }
    }
}
