import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// Whether to trust a server's certificate or SSH host key that the Apple TV met. Without
// a fingerprint there is nothing to check, so only "Cancel" is offered.
Popup {
    id: alert
    required property AddLocationViewModel form
    parent: Overlay.overlay
    modal: true
    focus: true
    width: 420
    x: Math.round((parent.width - width) / 2)
    y: Math.round((parent.height - height) / 3)
    padding: 20
    closePolicy: Popup.NoAutoClose
    visible: form.trustShown
    onClosed: if (form.trustShown) form.dismissTrust()

    background: SheetBackground { edgeAlpha: 0.2 }
    Overlay.modal: ModalDim {}
    Shortcut { sequence: "Escape"; enabled: alert.opened; onActivated: alert.form.dismissTrust() }

    ColumnLayout {
        width: alert.availableWidth
        spacing: 12
        Accessible.role: Accessible.AlertMessage
        Accessible.name: alert.form.trustTitle
        Text {
            objectName: "trustTitle"
            text: alert.form.trustTitle
            font.pixelSize: Theme.headline + 2
            font.bold: true
            color: SystemColors.text
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        TextEdit {
            objectName: "trustMessage"
            Layout.fillWidth: true
            text: alert.form.trustMessage
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.pixelSize: Theme.callout
            color: SystemColors.text
            selectionColor: SystemColors.highlight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Item { Layout.fillWidth: true }
            VButton { objectName: "trustCancel"; text: "Cancel"; onClicked: alert.form.dismissTrust() }
            VButton {
                objectName: "trust"
                visible: alert.form.canTrust
                text: "Trust"
                highlighted: true
                onClicked: alert.form.trust()
            }
        }
    }
}
