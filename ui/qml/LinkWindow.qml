import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// "Play a Link": an address typed or pasted, sent to the Apple TV; 540 wide, as tall as its content.
ApplicationWindow {
    id: window
    required property LinkWindowViewModel link
    title: "Play a Link"
    width: 540
    minimumWidth: 540
    maximumWidth: 540
    height: content.implicitHeight + 44
    minimumHeight: height
    maximumHeight: height
    color: SystemColors.window
    palette.window: SystemColors.window
    palette.windowText: SystemColors.windowText
    palette.base: SystemColors.base
    palette.text: SystemColors.text
    palette.button: SystemColors.button
    palette.buttonText: SystemColors.buttonText
    palette.highlight: SystemColors.highlight
    palette.highlightedText: SystemColors.highlightedText
    palette.mid: SystemColors.mid
    palette.placeholderText: SystemColors.secondaryText
    palette.disabled.buttonText: SystemColors.disabledText
    palette.disabled.text: SystemColors.disabledText
    palette.disabled.windowText: SystemColors.disabledText

    function playLink() {
        if (link.play()) window.close()
    }

    // Each showing: an empty field takes the clipboard's address, and the field takes the focus.
    onVisibleChanged: if (visible) { link.prefill(); address.forceActiveFocus() }
    Shortcut {
        sequence: StandardKey.Cancel
        onActivated: window.close()
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 22
        spacing: 16

        RowLayout {
            spacing: 12
            Rectangle {
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                radius: 10
                gradient: Theme.brandGradient
                Accessible.ignored: true
                SymbolIcon {
                    anchors.centerIn: parent
                    symbol: "link"
                    size: 20
                    color: Theme.accentLight
                }
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Label {
                    text: "Play a Link"
                    font.pixelSize: 15
                    font.bold: true
                    color: SystemColors.text
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Label {
                    Layout.fillWidth: true
                    text: "An HLS (.m3u8) or MPEG-DASH (.mpd) stream, or a video file on the web."
                    wrapMode: Text.WordWrap
                    font.pixelSize: Theme.callout
                    color: SystemColors.secondaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        TextField {
            id: address
            objectName: "address"
            Layout.fillWidth: true
            text: window.link.text
            placeholderText: "https://example.com/show/master.m3u8"
            font.family: "monospace"
            font.pixelSize: Theme.body
            selectByMouse: true
            onTextEdited: window.link.text = text
            onAccepted: window.playLink()
            Accessible.role: Accessible.EditableText
            Accessible.name: "Address"
        }

        RowLayout {
            objectName: "status"
            spacing: 6
            Accessible.role: Accessible.StaticText
            Accessible.name: window.link.statusText
            SymbolIcon {
                objectName: "statusSymbol"
                symbol: window.link.statusSymbol
                size: 12
                color: status.color
            }
            Label {
                id: status
                objectName: "statusText"
                Layout.fillWidth: true
                text: window.link.statusText
                elide: Text.ElideRight
                font.pixelSize: Theme.caption
                color: window.link.invalid ? Theme.warning : SystemColors.secondaryText
                Accessible.ignored: true
            }
        }

        RowLayout {
            Item { Layout.fillWidth: true }
            VButton {
                objectName: "cancel"
                text: "Cancel"
                onClicked: window.close()
            }
            VButton {
                objectName: "play"
                text: "Play"
                highlighted: true
                enabled: window.link.canPlay
                onClicked: window.playLink()
            }
        }
    }
}
