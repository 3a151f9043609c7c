import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// One Apple TV of the strip: a click chooses it, the context menu removes a hand-added
// one or forgets its PIN and pairing.
Item {
    id: card
    required property string key
    required property string name
    required property string status
    required property string accessibleName
    required property real symbolOpacity
    required property string stateSymbol
    required property bool selected
    required property bool playing
    required property bool addedByHand
    property TVStripViewModel strip
    readonly property bool hovering: area.containsMouse
    objectName: "tvCard-" + key
    width: 176
    height: 104
    scale: hovering && !selected ? 1.02 : 1
    Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.onPressAction: strip.select(key)

    SoftShadow {
        anchors.fill: parent
        radius: 14
        color: card.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.35)
                             : Qt.rgba(0, 0, 0, SystemColors.dark ? 0.3 : 0.08)
        offsetY: 4
        blur: 8
    }
    Rectangle {
        anchors.fill: parent
        radius: 14
        color: SystemColors.controlBackground
        gradient: card.selected ? Theme.brandGradient : null
        border.width: card.selected ? 1.5 : 1
        border.color: card.selected ? Qt.rgba(Theme.accentLight.r, Theme.accentLight.g, Theme.accentLight.b, 0.55)
                                    : Qt.rgba(SystemColors.text.r, SystemColors.text.g, SystemColors.text.b,
                                              card.hovering ? 0.18 : 0.08)
        Behavior on border.color { ColorAnimation { duration: 150 } }
    }
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 14
        spacing: 12
        RowLayout {
            Layout.fillWidth: true
            SymbolIcon {
                objectName: "tvSymbol"
                symbol: "appletv.fill"
                size: 20
                color: card.selected ? Theme.accentLight : Theme.accent
                opacity: card.symbolOpacity
            }
            Item { Layout.fillWidth: true }
            SymbolIcon {
                id: stateSymbol
                objectName: "tvStateSymbol"
                visible: card.stateSymbol !== ""
                symbol: card.stateSymbol
                size: 16
                color: Theme.accentLight
                OpacityPulse {
                    target: stateSymbol
                    wanted: card.playing
                    low: 0.4
                    halfTurn: 500
                    turns: 4
                    easing: Easing.Linear
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: card.name
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.headline
                font.bold: true
                color: card.selected ? "white" : SystemColors.text
                Accessible.ignored: true
            }
            Text {
                objectName: "tvStatus"
                Layout.fillWidth: true
                text: card.status
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.caption
                color: card.selected ? Qt.rgba(1, 1, 1, 0.7) : SystemColors.secondaryText
                Accessible.ignored: true
            }
        }
        Item { Layout.fillHeight: true }
    }
    MouseArea {
        id: area
        objectName: "tvCardArea"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: (mouse) => {
            if (mouse.button === Qt.RightButton) menu.popup()
            else card.strip.select(card.key)
        }
    }
    Menu {
        id: menu
        objectName: "tvMenu"
        MenuItem {
            objectName: "tvRemove"
            text: "Remove"
            visible: card.addedByHand
            height: visible ? implicitHeight : 0
            onTriggered: card.strip.remove(card.key)
            Accessible.name: text
        }
        MenuItem {
            objectName: "tvForget"
            text: "Forget PIN and Pairing"
            onTriggered: card.strip.forget(card.key)
            Accessible.name: text
        }
    }
}
