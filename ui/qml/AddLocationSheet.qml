import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// A file or media server for the chosen Apple TV: the form per kind, a test or an add,
// and the question whether to trust the server's certificate or key.
SheetPopup {
    id: sheet
    required property LocationsViewModel locations
    readonly property AddLocationViewModel form: locations.addLocation
    readonly property var draft: form.draft
    readonly property var fields: form.form
    title: "Add a Location"
    explanation: form.explanation
    shown: locations.isAdding
    working: form.working
    blocked: form.trustShown
    onCancelled: form.cancel()
    onDismissed: locations.isAdding = false
    onOpened: form.sheetShown()

    FormSection {
        enabled: !sheet.form.working
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Label { text: "Type"; Layout.preferredWidth: 130; color: SystemColors.text; Accessible.ignored: true }
            ComboBox {
                id: kindPicker
                objectName: "kind"
                Layout.fillWidth: true
                model: sheet.form.kinds
                textRole: "title"
                currentIndex: sheet.form.kindIndex
                onActivated: (index) => {
                    sheet.form.kindIndex = index
                    currentIndex = Qt.binding(() => sheet.form.kindIndex)
                }
                Accessible.role: Accessible.ComboBox
                Accessible.name: "Type"
                contentItem: Text {
                    leftPadding: 8
                    rightPadding: 8
                    text: kindPicker.displayText
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    font.pixelSize: Theme.body
                    color: SystemColors.text
                    Accessible.ignored: true
                }
                delegate: ItemDelegate {
                    required property var modelData
                    required property int index
                    width: kindPicker.width
                    highlighted: kindPicker.highlightedIndex === index
                    contentItem: ColumnLayout {
                        spacing: 4
                        Text {
                            visible: index === 0 || sheet.form.kinds[index - 1].group !== modelData.group
                            text: modelData.group
                            font.pixelSize: Theme.caption
                            font.bold: true
                            color: SystemColors.secondaryText
                        }
                        RowLayout {
                            spacing: 8
                            SymbolIcon { symbol: modelData.symbol; size: 14; color: Theme.accent }
                            Text { text: modelData.title; color: SystemColors.text; font.pixelSize: Theme.body }
                        }
                    }
                    Accessible.role: Accessible.ListItem
                    Accessible.name: modelData.title
                }
            }
        }
    }

    FormSection {
        header: "Server"
        enabled: !sheet.form.working
        FormField {
            objectName: "name"; label: "Name"; prompt: "Optional"; value: sheet.draft.name
            onEdited: (text) => sheet.form.edit("name", text)
        }
        FormField {
            objectName: "address"; label: "Address"; prompt: sheet.fields.addressPrompt; value: sheet.draft.address
            onEdited: (text) => sheet.form.edit("address", text)
        }
        FormField {
            objectName: "path"; visible: sheet.fields.pathShown
            label: sheet.fields.pathLabel; prompt: sheet.fields.pathPrompt; value: sheet.draft.path
            onEdited: (text) => sheet.form.edit("path", text)
        }
        FormField {
            objectName: "region"; visible: sheet.fields.s3Fields
            label: "Region"; prompt: "Optional, e.g. eu-central-003"; value: sheet.draft.region
            onEdited: (text) => sheet.form.edit("region", text)
        }
        VSwitch {
            objectName: "pathStyle"; visible: sheet.fields.s3Fields
            Layout.fillWidth: true
            text: "Always address the bucket as endpoint/bucket"
            checked: sheet.draft.pathStyle
            onToggled: sheet.form.edit("pathStyle", checked)
        }
        FormField {
            objectName: "port"; visible: sheet.fields.portShown
            label: "Port"; prompt: sheet.fields.portPrompt; value: sheet.draft.port
            onEdited: (text) => sheet.form.edit("port", text)
        }
    }

    FormSection {
        objectName: "identitySection"
        visible: sheet.fields.identity
        header: "Identity"
        enabled: !sheet.form.working
        FormField {
            objectName: "nfsUID"; label: "User ID"; prompt: "Default 0"; value: sheet.draft.nfsUID
            onEdited: (text) => sheet.form.edit("nfsUID", text)
        }
        FormField {
            objectName: "nfsGID"; label: "Group ID"; prompt: "Default 0"; value: sheet.draft.nfsGID
            onEdited: (text) => sheet.form.edit("nfsGID", text)
        }
    }

    FormSection {
        objectName: "signInSection"
        visible: !sheet.fields.identity
        header: "Sign In"
        enabled: !sheet.form.working
        SegmentedPicker {
            objectName: "access"
            visible: sheet.fields.accessPicker
            label: "Access"
            items: ["Sign In", "Guest"]
            index: sheet.draft.guest ? 1 : 0
            onPicked: (index) => sheet.form.edit("guest", index === 1)
        }
        ColumnLayout {
            objectName: "credentials"
            visible: sheet.fields.credentials
            Layout.fillWidth: true
            spacing: 8
            FormField {
                objectName: "username"; label: sheet.fields.userLabel; prompt: sheet.fields.userPrompt
                value: sheet.draft.username
                onEdited: (text) => sheet.form.edit("username", text)
            }
            VSwitch {
                objectName: "deviceKey"; visible: sheet.fields.deviceKeySwitch
                Layout.fillWidth: true
                text: "Sign in with the Apple TV's key"
                checked: sheet.draft.deviceKey
                onToggled: sheet.form.edit("deviceKey", checked)
            }
            FormField {
                objectName: "password"; visible: !sheet.fields.keyBlock
                label: sheet.fields.passwordLabel; prompt: sheet.fields.passwordPrompt; secret: true
                value: sheet.draft.password
                onEdited: (text) => sheet.form.edit("password", text)
            }
            Caption {
                objectName: "keyWaiting"
                visible: sheet.fields.keyBlock && sheet.form.deviceKeyLine === ""
                text: "The key shows up here once the Apple TV answers."
            }
            ColumnLayout {
                objectName: "keyBlock"
                visible: sheet.fields.keyBlock && sheet.form.deviceKeyLine !== ""
                Layout.fillWidth: true
                spacing: 6
                Caption { text: "Add this line to ~/.ssh/authorized_keys of that user on the server:" }
                TextEdit {
                    objectName: "keyLine"
                    Layout.fillWidth: true
                    text: sheet.form.deviceKeyLine
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    font.family: "monospace"
                    font.pixelSize: Theme.caption
                    color: SystemColors.text
                    selectionColor: SystemColors.highlight
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "The Apple TV's key: " + text
                }
                VButton {
                    objectName: "copyKey"
                    text: "Copy Key"
                    icon.source: Symbols.url("doc.on.doc")
                    font.pixelSize: Theme.caption
                    onClicked: sheet.form.copyKey()
                }
            }
            WarningLine { objectName: "credentialWarning"; text: sheet.fields.warning }
        }
    }

    ResultLine { objectName: "result"; text: sheet.form.resultText; success: sheet.form.resultSuccess }

    buttons: [
        VButton { objectName: "cancel"; text: "Cancel"; onClicked: sheet.form.cancel() },
        VButton {
            objectName: "test"; text: "Test Connection"
            enabled: sheet.form.requestsEnabled
            onClicked: sheet.form.test()
        },
        VButton {
            objectName: "add"; text: sheet.form.addTitle
            highlighted: true
            enabled: sheet.form.requestsEnabled
            onClicked: sheet.form.add()
        }
    ]
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.opened && !sheet.form.trustShown && sheet.form.requestsEnabled
        onActivated: sheet.form.add()
    }

    TrustAlert { objectName: "trustAlert"; form: sheet.form }
}
