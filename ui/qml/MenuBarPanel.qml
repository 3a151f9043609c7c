import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// The tray panel: 310 wide, frameless, as tall as its rows; it hides when it loses the focus.
ApplicationWindow {
    id: window
    required property PanelViewModel panel
    title: "Velmora Companion"
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: 310
    height: content.implicitHeight + 32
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

    onActiveChanged: if (!active && visible) window.hide()
    Shortcut {
        sequence: StandardKey.Cancel
        onActivated: window.hide()
    }

    // A borderless button showing one symbol, named for screen readers.
    component SymbolButton: ToolButton {
        id: button
        property string symbol
        property string name
        property color tint: SystemColors.text
        property int symbolSize: 16
        display: AbstractButton.IconOnly
        ToolTip.visible: hovered && name !== ""
        ToolTip.text: name
        Accessible.role: Accessible.Button
        Accessible.name: name
        Accessible.onPressAction: if (enabled) clicked()
        contentItem: SymbolIcon {
            symbol: button.symbol
            size: button.symbolSize
            color: button.tint
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.color: SystemColors.mid
        border.width: 1
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 16
        spacing: 14

        // Header
        RowLayout {
            spacing: 10
            AppMark { size: 26 }
            ColumnLayout {
                spacing: 1
                Layout.fillWidth: true
                Label {
                    text: "Velmora Companion"
                    font.pixelSize: Theme.headline
                    font.bold: true
                    color: SystemColors.text
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Label {
                    objectName: "statusLine"
                    Layout.fillWidth: true
                    text: window.panel.statusLine
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: Theme.caption
                    color: SystemColors.secondaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            StatusDot {
                objectName: "statusDot"
                color: window.panel.online ? Theme.success : Theme.failure
                pulsing: false
                Accessible.role: Accessible.Indicator
                Accessible.name: window.panel.online ? "Server online" : "Server stopped"
            }
        }

        // Now playing: always dark.
        Rectangle {
            objectName: "nowPlaying"
            visible: window.panel.nowPlaying
            Layout.fillWidth: true
            implicitHeight: playing.implicitHeight + 24
            radius: 12
            gradient: Theme.brandGradient
            ColumnLayout {
                id: playing
                anchors.fill: parent
                anchors.margins: 12
                spacing: 8
                Label {
                    objectName: "playingOn"
                    text: window.panel.card.tvText
                    font.pixelSize: Theme.caption
                    font.bold: true
                    color: Theme.accentLight
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Label {
                    objectName: "playingTitle"
                    Layout.fillWidth: true
                    text: window.panel.card.title
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: Theme.callout
                    font.bold: true
                    color: "white"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                ProgressBar {
                    id: progressBar
                    objectName: "progress"
                    visible: window.panel.hasProgress
                    Layout.fillWidth: true
                    from: 0
                    to: 1
                    value: window.panel.progress
                    // A thin bar, as the card is small.
                    background: Rectangle {
                        implicitHeight: 4
                        radius: 2
                        color: Qt.rgba(1, 1, 1, 0.18)
                    }
                    contentItem: Item {
                        implicitHeight: 4
                        Rectangle {
                            width: parent.width * progressBar.visualPosition
                            height: parent.height
                            radius: 2
                            color: Theme.accent
                        }
                    }
                    Accessible.role: Accessible.ProgressBar
                    Accessible.name: "Progress"
                }
                // The play screen's transport, bound to the same card: the same buttons and names.
                Transport {
                    objectName: "transport"
                    Layout.alignment: Qt.AlignHCenter
                    card: window.panel.card
                }
            }
        }

        // The Apple TV to play on, or why there is none.
        RowLayout {
            visible: window.panel.hasTVs
            Layout.fillWidth: true
            Label {
                text: "Apple TV"
                color: SystemColors.text
                Accessible.ignored: true
            }
            ComboBox {
                objectName: "picker"
                Layout.fillWidth: true
                model: window.panel.pickerTitles
                currentIndex: window.panel.pickerIndex
                onActivated: (index) => window.panel.pick(index)
                Accessible.role: Accessible.ComboBox
                Accessible.name: "Apple TV"
            }
        }
        RowLayout {
            objectName: "noTV"
            visible: !window.panel.hasTVs
            spacing: 6
            Accessible.role: Accessible.StaticText
            Accessible.name: window.panel.noTVText
            SymbolIcon {
                objectName: "noTVSymbol"
                symbol: window.panel.noTVSymbol
                size: 14
                color: SystemColors.secondaryText
            }
            Label {
                Layout.fillWidth: true
                text: window.panel.noTVText
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.callout
                color: SystemColors.secondaryText
                Accessible.ignored: true
            }
        }

        // The two ways to play.
        RowLayout {
            spacing: 8
            enabled: window.panel.hasTVs
            Layout.fillWidth: true
            VButton {
                objectName: "playVideo"
                Layout.fillWidth: true
                text: "Play a Video…"
                icon.source: Symbols.url("play.tv")
                icon.color: palette.buttonText
                highlighted: true
                onClicked: window.panel.playVideo()
            }
            VButton {
                objectName: "link"
                text: "Link…"
                icon.source: Symbols.url("link")
                icon.color: palette.buttonText
                ToolTip.visible: hovered
                ToolTip.text: "Play an HLS or DASH stream, or a video on the web"
                onClicked: window.panel.openLinkWindow()
            }
        }

        RowLayout {
            objectName: "update"
            visible: window.panel.updateShown
            Layout.fillWidth: true
            SymbolIcon { symbol: "arrow.down.circle"; size: 14 }
            Label {
                Layout.fillWidth: true
                text: window.panel.updateText
                font.pixelSize: Theme.callout
                color: SystemColors.text
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            VButton {
                objectName: "updateAction"
                text: window.panel.updateButton
                font.pixelSize: Theme.caption
                onClicked: window.panel.updateAction()
            }
        }

        RowLayout {
            objectName: "transcodes"
            visible: window.panel.transcodesText !== ""
            spacing: 6
            SymbolIcon { symbol: "bolt.horizontal.fill"; size: 12; color: Theme.accent }
            Label {
                text: window.panel.transcodesText
                font.pixelSize: Theme.caption
                color: Theme.accent
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: SystemColors.mid
        }

        RowLayout {
            Layout.fillWidth: true
            ToolButton {
                objectName: "openMain"
                text: "Open Velmora Companion"
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onClicked: { window.hide(); window.panel.openMainWindow() }
            }
            Item { Layout.fillWidth: true }
            SymbolButton {
                objectName: "settings"
                symbol: "gearshape"; name: "Settings"
                onClicked: { window.hide(); window.panel.openSettings() }
            }
            SymbolButton {
                objectName: "quit"
                symbol: "power"; name: "Quit"
                onClicked: window.panel.quit()
            }
        }
    }
}
