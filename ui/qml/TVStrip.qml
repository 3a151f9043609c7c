import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// The Apple TVs: a header with "Add by Address…", the discovery banner, the cards or the
// searching card, and a note when one of the two searches failed.
ColumnLayout {
    id: tvStrip
    property PlayViewModel play
    spacing: 12

    RowLayout {
        Layout.fillWidth: true
        Text {
            text: "Apple TVs"
            font.pixelSize: Theme.headline
            font.bold: true
            color: SystemColors.text
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        BusyIndicator {
            padding: 0
            objectName: "stripSpinner"
            visible: tvStrip.play.spinner
            // The search has no end: spinning behind other windows would only redraw this one.
            running: visible && Window.active
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            Accessible.role: Accessible.Animation
            Accessible.name: "Searching"
        }
        Item { Layout.fillWidth: true }
        VButton {
            objectName: "addByAddress"
            text: "Add by Address…"
            flat: true
            icon.source: Symbols.url("plus")
            icon.color: Theme.accent
            icon.width: 14
            icon.height: 14
            onClicked: tvStrip.play.addingTV = true
        }
    }
    DiscoveryProblem {
        Layout.fillWidth: true
        visible: tvStrip.play.discoveryProblem
        play: tvStrip.play
    }
    ListView {
        id: cards
        objectName: "tvCards"
        visible: tvStrip.play.cards
        Layout.fillWidth: true
        Layout.preferredHeight: 104 + 12
        orientation: ListView.Horizontal
        spacing: 12
        leftMargin: 2
        rightMargin: 2
        topMargin: 6
        bottomMargin: 6
        clip: false
        boundsBehavior: Flickable.StopAtBounds
        model: tvStrip.play.strip
        delegate: TVCard { strip: ListView.view ? ListView.view.model : null }
        Accessible.role: Accessible.List
        Accessible.name: "Apple TVs"
    }
    CardBackground {
        objectName: "searchingCard"
        visible: tvStrip.play.searchingCard
        Layout.fillWidth: true
        implicitHeight: searching.implicitHeight + 2 * padding
        RowLayout {
            id: searching
            width: parent.width
            spacing: 14
            SymbolIcon {
                id: searchingSymbol
                symbol: "appletv"
                size: 26
                color: SystemColors.secondaryText
                OpacityPulse { target: searchingSymbol; wanted: tvStrip.play.searchingCard; halfTurn: 900 }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                Text {
                    text: tvStrip.play.searchingTitle
                    font.pixelSize: Theme.callout
                    font.weight: Font.Medium
                    color: SystemColors.text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Caption { text: tvStrip.play.searchingDetail }
            }
            VButton {
                objectName: "searchLookAgain"
                text: "Look Again"
                onClicked: tvStrip.play.lookAgain()
            }
        }
    }
    RowLayout {
        objectName: "browseNote"
        visible: tvStrip.play.browseNote !== ""
        Layout.fillWidth: true
        spacing: 6
        SymbolIcon { symbol: "exclamationmark.triangle"; size: 12; color: SystemColors.secondaryText }
        Caption { objectName: "browseNoteText"; text: tvStrip.play.browseNote }
    }
}
