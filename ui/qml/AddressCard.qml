import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// Whether the Apple TVs picked the shared folders up, and the address to type when they
// don't: the server's text before it has an address, a status row, or the manual panel.
CardBackground {
    id: cardView
    required property AddressCardViewModel card
    padding: 18
    Accessible.role: Accessible.Grouping
    Accessible.name: "Sharing status"

    // Layouts leave the hidden cases out of the card's height.
    ColumnLayout {
        width: parent.width
        spacing: 0

        // Before the server has an address.
        ColumnLayout {
            objectName: "startingCard"
            visible: cardView.card.which === "starting"
            Layout.fillWidth: true
            spacing: 12
            RowLayout {
                spacing: 6
                SymbolIcon { symbol: "network"; size: 15 }
                Text {
                    text: cardView.card.heading
                    font.pixelSize: Theme.headline
                    font.bold: true
                    color: SystemColors.text
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
            }
            Text {
                objectName: "serverText"
                Layout.fillWidth: true
                text: cardView.card.message
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.callout
                color: SystemColors.secondaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        // One status row.
        RowLayout {
            objectName: "statusRow"
            visible: cardView.card.which === "status"
            Layout.fillWidth: true
            spacing: 12
            Item {
                Layout.alignment: Qt.AlignTop
                implicitWidth: 28
                implicitHeight: 24
                SymbolIcon {
                    objectName: "statusMark"
                    anchors.centerIn: parent
                    visible: !cardView.card.spinner
                    symbol: cardView.card.mark
                    size: 22
                    color: cardView.card.markTint === "success" ? Theme.success : SystemColors.secondaryText
                }
                BusyIndicator {
                    // Fusion keeps 6 px of padding, which leaves a dot at this size.
                    padding: 0
                    objectName: "statusSpinner"
                    anchors.centerIn: parent
                    visible: cardView.card.spinner
                    running: visible
                    implicitWidth: 22
                    implicitHeight: 22
                    Accessible.name: "Looking"
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 4
                Text {
                    objectName: "statusTitle"
                    Layout.fillWidth: true
                    text: cardView.card.title
                    wrapMode: Text.WordWrap
                    font.pixelSize: Theme.headline
                    font.bold: true
                    color: SystemColors.text
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "statusMessage"
                    Layout.fillWidth: true
                    text: cardView.card.message
                    wrapMode: Text.WordWrap
                    font.pixelSize: Theme.callout
                    color: SystemColors.secondaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Item { Layout.minimumWidth: 12 }
            AddressLine {
                Layout.alignment: Qt.AlignTop
                card: cardView.card
            }
        }

        // The manual panel: why, the addresses, and the steps on the Apple TV.
        RowLayout {
            objectName: "byHandPanel"
            visible: cardView.card.which === "byHand"
            Layout.fillWidth: true
            spacing: 22
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 12
                RowLayout {
                    spacing: 6
                    SymbolIcon { symbol: "network"; size: 15 }
                    Text {
                        text: cardView.card.heading
                        font.pixelSize: Theme.headline
                        font.bold: true
                        color: SystemColors.text
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                }
                Text {
                    objectName: "byHandMessage"
                    Layout.fillWidth: true
                    text: cardView.card.message
                    wrapMode: Text.WordWrap
                    font.pixelSize: Theme.callout
                    color: SystemColors.secondaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                AddressLine {
                    Layout.fillWidth: true
                    card: cardView.card
                    pixelSize: 16
                    weight: Font.Medium
                    textColor: SystemColors.text
                }
                TextInput {
                    objectName: "orLine"
                    visible: cardView.card.orLine !== ""
                    text: cardView.card.orLine
                    readOnly: true
                    selectByMouse: true
                    font.family: "monospace"
                    font.pixelSize: Theme.callout
                    color: SystemColors.secondaryText
                    selectionColor: SystemColors.highlight
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Rectangle {
                objectName: "steps"
                Layout.alignment: Qt.AlignTop
                implicitWidth: stepsColumn.implicitWidth + 28
                implicitHeight: stepsColumn.implicitHeight + 28
                radius: 12
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.07)
                Accessible.role: Accessible.List
                Accessible.name: cardView.card.stepsHeading
                Column {
                    id: stepsColumn
                    anchors.centerIn: parent
                    spacing: 9
                    Text {
                        text: cardView.card.stepsHeading.toUpperCase()
                        font.pixelSize: Theme.caption
                        font.weight: Font.DemiBold
                        color: SystemColors.secondaryText
                        Accessible.ignored: true
                    }
                    Repeater {
                        model: cardView.card.steps
                        Row {
                            required property int index
                            required property string modelData
                            spacing: 9
                            Accessible.role: Accessible.ListItem
                            Accessible.name: (index + 1) + ". " + modelData
                            Rectangle {
                                width: 18
                                height: 18
                                radius: 9
                                color: Theme.accent
                                anchors.verticalCenter: parent.verticalCenter
                                Text {
                                    anchors.centerIn: parent
                                    text: index + 1
                                    font.pixelSize: Theme.caption
                                    font.bold: true
                                    color: "white"
                                    Accessible.ignored: true
                                }
                            }
                            Text {
                                text: modelData
                                font.pixelSize: Theme.callout
                                color: SystemColors.text
                                anchors.verticalCenter: parent.verticalCenter
                                Accessible.ignored: true
                            }
                        }
                    }
                }
            }
        }
    }
}
