import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// An address to type on the Apple TV: selectable, with a copy button (a check mark for a
// moment after each click) and a link that opens it in the browser.
RowLayout {
    id: line
    required property AddressCardViewModel card
    property int pixelSize: Theme.callout
    property int weight: Font.Normal
    property color textColor: SystemColors.secondaryText
    spacing: 10

    TextInput {
        objectName: "address"
        // The whole address where there is room; its start stays in sight where there is not.
        Layout.preferredWidth: implicitWidth
        Layout.minimumWidth: Math.min(implicitWidth, 120)
        autoScroll: false
        text: line.card.address
        readOnly: true
        selectByMouse: true
        clip: true
        font.family: "monospace"
        font.pixelSize: line.pixelSize
        font.weight: line.weight
        color: line.textColor
        selectionColor: SystemColors.highlight
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    IconButton {
        objectName: "copyButton"
        symbol: line.card.copied ? "checkmark" : "doc.on.doc"
        tint: line.card.copied ? Theme.success : SystemColors.secondaryText
        tooltip: "Copy the address"
        onClicked: line.card.copyAddress()
    }
    IconButton {
        objectName: "browserButton"
        visible: line.card.opensInBrowser
        symbol: "safari"
        tint: SystemColors.secondaryText
        tooltip: "Open in your browser"
        onClicked: line.card.openInBrowser()
    }
}
