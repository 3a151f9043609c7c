import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// A sheet of the Locations screen: 520 wide over the window, a bold title, an
// explanation, the content, and the button row. Escape means "Cancel"; the sheet is
// open while `shown`, and `dismissed` tells when it closed any other way.
Popup {
    id: sheet
    property string title
    property string explanation
    property bool shown: false
    property bool working: false
    // An alert over the sheet takes its keys.
    property bool blocked: false
    default property alias content: body.data
    property alias buttons: buttonHolder.data
    signal cancelled()
    signal dismissed()

    parent: Overlay.overlay
    modal: true
    focus: true
    x: Math.round((parent.width - width) / 2)
    y: Math.max(16, Math.round((parent.height - height) / 3))
    width: 520
    height: Math.min(column.implicitHeight + 44, parent.height - 32)
    padding: 22
    closePolicy: Popup.NoAutoClose
    visible: shown
    onClosed: if (shown) dismissed()

    background: SheetBackground {}
    Overlay.modal: ModalDim {}

    Shortcut { sequence: "Escape"; enabled: sheet.opened && !sheet.blocked; onActivated: sheet.cancelled() }

    Flickable {
        id: flick
        // Only a sheet taller than the window scrolls; its bar then gets a lane of its own.
        readonly property bool scrolls: column.implicitHeight > height + 1
        anchors.fill: parent
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Accessible.role: Accessible.Dialog
        Accessible.name: sheet.title
        ScrollBar.vertical: ScrollBar { policy: flick.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

        ColumnLayout {
            id: column
            width: flick.width - (flick.scrolls ? 14 : 0)
            spacing: 14
            Text {
                text: sheet.title
                font.pixelSize: 17
                font.bold: true
                color: SystemColors.text
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                text: sheet.explanation
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.callout
                color: SystemColors.secondaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            ColumnLayout {
                id: body
                Layout.fillWidth: true
                spacing: 14
            }
            RowLayout {
                id: buttonRow
                Layout.fillWidth: true
                spacing: 8
                Spinner { visible: sheet.working; label: "Working" }
                Item { Layout.fillWidth: true }
                Row { id: buttonHolder; spacing: 8 }
            }
        }
    }
}
