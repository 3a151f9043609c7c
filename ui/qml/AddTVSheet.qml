import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// Adds an Apple TV by the address Velmora's Remote screen shows. Fresh on every opening.
Popup {
    id: popup
    objectName: "addTVSheet"
    property PlayViewModel play
    readonly property AddTVViewModel form: play ? play.addTV : null
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 420
    padding: 22
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape

    function add() { if (form.add()) play.addingTV = false }
    Connections {
        target: popup.play
        function onAddingTVChanged() { if (popup.play.addingTV) popup.open(); else popup.close() }
    }
    Component.onCompleted: if (play && play.addingTV) open()
    onOpened: nameField.forceActiveFocus()
    onClosed: if (play) play.addingTV = false

    background: SheetBackground {}
    Overlay.modal: ModalDim {}

    contentItem: ColumnLayout {
        spacing: 16
        Accessible.role: Accessible.Dialog
        Accessible.name: "Add an Apple TV"
        Keys.onReturnPressed: if (popup.form.canAdd) popup.add()
        Keys.onEnterPressed: if (popup.form.canAdd) popup.add()

        Text {
            text: "Add an Apple TV"
            font.pixelSize: 17
            font.bold: true
            color: SystemColors.text
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: "Use the address shown in Velmora on the Apple TV, under Remote. Useful when the network hides Bonjour."
            font.pixelSize: Theme.callout
            color: SystemColors.secondaryText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: 12
            rowSpacing: 8
            Label { text: "Name"; color: SystemColors.text; Accessible.ignored: true }
            TextField {
                id: nameField
                objectName: "addName"
                Layout.fillWidth: true
                placeholderText: "Living Room"
                placeholderTextColor: SystemColors.secondaryText
                text: popup.form ? popup.form.name : ""
                onTextEdited: popup.form.name = text
                Accessible.role: Accessible.EditableText
                Accessible.name: "Name"
            }
            Label { text: "Address"; color: SystemColors.text; Accessible.ignored: true }
            TextField {
                objectName: "addHost"
                Layout.fillWidth: true
                placeholderText: "192.168.1.20"
                placeholderTextColor: SystemColors.secondaryText
                text: popup.form ? popup.form.host : ""
                onTextEdited: popup.form.host = text
                Accessible.role: Accessible.EditableText
                Accessible.name: "Address"
            }
            Label { text: "Port"; color: SystemColors.text; Accessible.ignored: true }
            TextField {
                objectName: "addPort"
                Layout.fillWidth: true
                text: popup.form ? popup.form.port : ""
                onTextEdited: popup.form.port = text
                Accessible.role: Accessible.EditableText
                Accessible.name: "Port"
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            VButton { objectName: "addCancel"; text: "Cancel"; onClicked: popup.close() }
            VButton {
                objectName: "addConfirm"
                text: "Add"
                highlighted: true
                enabled: popup.form !== null && popup.form.canAdd
                onClicked: popup.add()
            }
        }
    }
}
