import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// A stream or a Tvheadend server for the chosen Apple TV. The sign-in fields come when the
// address carries a user name, when the server asked for one, or for Tvheadend.
SheetPopup {
    id: sheet
    required property LocationsViewModel locations
    readonly property AddStreamViewModel form: locations.addStream
    readonly property var draft: form.draft
    readonly property var texts: form.form
    title: texts.title
    explanation: texts.explanation
    shown: locations.isAddingStream
    working: form.working
    onCancelled: form.cancel()
    onDismissed: locations.isAddingStream = false

    FormSection {
        enabled: !sheet.form.working
        SegmentedPicker {
            objectName: "streamType"
            label: "Type"
            items: ["Stream", "Tvheadend Server"]
            index: sheet.draft.tvheadend ? 1 : 0
            onPicked: (index) => sheet.form.edit("tvheadend", index === 1)
        }
    }
    FormSection {
        objectName: "addressSection"
        header: sheet.texts.sectionHeader
        enabled: !sheet.form.working
        FormField {
            objectName: "streamAddress"; label: "Address"; prompt: sheet.texts.addressPrompt
            value: sheet.draft.address
            onEdited: (text) => sheet.form.edit("address", text)
        }
        FormField {
            objectName: "streamName"; label: "Name"; prompt: "Optional"; value: sheet.draft.name
            onEdited: (text) => sheet.form.edit("name", text)
        }
    }
    FormSection {
        objectName: "streamSignIn"
        visible: sheet.texts.signIn
        header: "Sign In"
        enabled: !sheet.form.working
        FormField {
            objectName: "streamUsername"; label: "User name"; prompt: sheet.texts.userPrompt
            value: sheet.draft.username
            onEdited: (text) => sheet.form.edit("username", text)
        }
        FormField {
            objectName: "streamPassword"; label: "Password"; prompt: sheet.texts.passwordPrompt; secret: true
            value: sheet.draft.password
            onEdited: (text) => sheet.form.edit("password", text)
        }
        WarningLine { objectName: "streamWarning"; text: sheet.texts.warning }
        Caption { objectName: "signInFooter"; text: sheet.texts.signInFooter }
    }

    ResultLine { objectName: "streamResult"; text: sheet.form.resultText; success: sheet.form.resultSuccess }

    buttons: [
        VButton { objectName: "streamCancel"; text: "Cancel"; onClicked: sheet.form.cancel() },
        VButton {
            objectName: "streamTest"; text: "Test"
            enabled: sheet.form.requestsEnabled
            onClicked: sheet.form.test()
        },
        VButton {
            objectName: "streamAdd"; text: sheet.form.addTitle
            highlighted: true
            enabled: sheet.form.requestsEnabled
            onClicked: sheet.form.add()
        }
    ]
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.opened && sheet.form.requestsEnabled
        onActivated: sheet.form.add()
    }
}
