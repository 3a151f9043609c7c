import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// The local server's state: online with its address, or stopped with its error and "Try Again".
Rectangle {
    id: footer
    required property MainViewModel main
    implicitHeight: column.implicitHeight + 20
    radius: 10
    color: Qt.rgba(0.5, 0.5, 0.5, SystemColors.dark ? 0.18 : 0.10)
    Accessible.role: Accessible.Grouping
    Accessible.name: "Local server"

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 10
        spacing: 6

        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Loader {
                // Made again when the server starts or stops, so the pulse starts with the dot.
                objectName: "statusDot"
                active: true
                sourceComponent: footer.main.online ? onlineDot : stoppedDot
            }
            Component {
                id: onlineDot
                StatusDot { color: Theme.success; pulsing: true }
            }
            Component {
                id: stoppedDot
                StatusDot { color: Theme.failure; pulsing: false }
            }
            Text {
                objectName: "status"
                text: footer.main.statusText
                font.pixelSize: Theme.caption
                font.weight: Font.DemiBold
                color: SystemColors.text
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Item { Layout.fillWidth: true }
            Row {
                objectName: "devices"
                visible: footer.main.devicesText !== ""
                spacing: 3
                Accessible.role: Accessible.StaticText
                Accessible.name: footer.main.devicesTooltip
                SymbolIcon {
                    symbol: "appletv"
                    size: 11
                    color: SystemColors.secondaryText
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: footer.main.devicesText
                    font.pixelSize: Theme.caption2
                    color: SystemColors.secondaryText
                    Accessible.ignored: true
                }
                HoverHandler { id: devicesHover }
                ToolTip.visible: devicesHover.hovered
                ToolTip.text: footer.main.devicesTooltip
            }
        }
        Text {
            objectName: "error"
            Layout.fillWidth: true
            visible: footer.main.errorText !== ""
            text: footer.main.errorText
            font.pixelSize: Theme.caption2
            color: SystemColors.dark ? Qt.lighter(Theme.failure, 1.45) : Theme.failure
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            // A longer error is cut at two lines; pointing at it shows all of it.
            HoverHandler { id: errorHover }
            ToolTip.visible: errorHover.hovered && truncated
            ToolTip.text: text
        }
        VButton {
            objectName: "tryAgain"
            visible: footer.main.errorText !== ""
            text: "Try Again"
            font.pixelSize: Theme.caption
            onClicked: footer.main.tryAgain()
        }
        Text {
            objectName: "address"
            Layout.fillWidth: true
            visible: footer.main.errorText === "" && footer.main.addressText !== ""
            text: footer.main.addressText
            font.pixelSize: Theme.caption2
            color: SystemColors.secondaryText
            elide: Text.ElideMiddle
            maximumLineCount: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
