import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// The pairing or PIN prompt of one access controller, up while it has a prompt. Closing it
// any other way than the prompt going away cancels the prompt.
Popup {
    id: popup
    objectName: "pinSheet"
    property PINSheetViewModel access
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 420
    padding: 26
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape

    function follow() {
        if (!access) return
        if (access.shown && !opened) open()
        else if (!access.shown && visible) close()
    }
    Connections {
        target: popup.access
        function onPromptChanged() { popup.follow() }
    }
    Component.onCompleted: follow()
    onClosed: if (access) access.closed()
    onOpened: if (field.visible) field.forceActiveFocus()

    background: SheetBackground {}
    Overlay.modal: ModalDim {}

    contentItem: ColumnLayout {
        spacing: 16
        Accessible.role: Accessible.Dialog
        Accessible.name: popup.access ? popup.access.title : ""
        focus: true
        Keys.onReturnPressed: popup.access.confirm()
        Keys.onEnterPressed: popup.access.confirm()

        SymbolIcon {
            objectName: "pinSymbol"
            Layout.alignment: Qt.AlignHCenter
            symbol: popup.access ? popup.access.symbol : ""
            size: 34
            color: popup.access && popup.access.warning ? Theme.warning : Theme.accent
        }
        Text {
            objectName: "pinTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: popup.access ? popup.access.title : ""
            font.pixelSize: 17
            font.bold: true
            color: SystemColors.text
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "pinExplanation"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: popup.access ? popup.access.explanation : ""
            font.pixelSize: Theme.callout
            color: SystemColors.secondaryText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        TextField {
            id: field
            objectName: "pinField"
            visible: popup.access !== null && popup.access.pinField
            enabled: popup.access !== null && !popup.access.waiting
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 180
            placeholderText: "PIN"
            placeholderTextColor: SystemColors.secondaryText
            echoMode: TextInput.Password
            horizontalAlignment: TextInput.AlignHCenter
            font.pixelSize: 20
            font.family: "monospace"
            text: popup.access ? popup.access.pin : ""
            onTextEdited: popup.access.pin = text
            Accessible.role: Accessible.EditableText
            Accessible.name: "PIN"
            Accessible.passwordEdit: true
        }
        Text {
            objectName: "pinError"
            Layout.fillWidth: true
            visible: text !== ""
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: popup.access ? popup.access.error : ""
            font.pixelSize: Theme.callout
            color: Theme.failure
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            BusyIndicator {
                padding: 0
                objectName: "pinSpinner"
                visible: popup.access !== null && popup.access.waiting
                running: visible
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
                Accessible.role: Accessible.Animation
                Accessible.name: "Waiting for the Apple TV"
            }
            VButton {
                objectName: "pinCancel"
                text: "Cancel"
                onClicked: popup.access.cancel()
            }
            VButton {
                objectName: "pinPrimary"
                text: popup.access ? popup.access.primary : ""
                highlighted: true
                enabled: popup.access !== null && popup.access.primaryEnabled
                onClicked: popup.access.confirm()
            }
        }
    }
}
