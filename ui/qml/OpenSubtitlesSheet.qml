import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// The Apple TV's OpenSubtitles account and, when it asks for one, an API key.
SheetPopup {
    id: sheet
    required property LocationsViewModel locations
    readonly property OpenSubtitlesViewModel form: locations.subtitles
    readonly property var draft: form.draft
    title: "OpenSubtitles Account"
    explanation: form.explanation
    shown: locations.isEditingSubtitles
    working: form.working
    onCancelled: form.cancel()
    onDismissed: locations.isEditingSubtitles = false

    FormSection {
        header: "Account"
        enabled: !sheet.form.working
        FormField {
            objectName: "subtitlesUsername"; label: "User name"; prompt: "Not your email address"
            value: sheet.draft.username
            onEdited: (text) => sheet.form.edit("username", text)
        }
        FormField {
            objectName: "subtitlesPassword"; label: "Password"; prompt: "Password"; secret: true
            value: sheet.draft.password
            onEdited: (text) => sheet.form.edit("password", text)
        }
        Caption {
            text: "An account only raises how many subtitles you can download: 5 a day without one, 20 with a free account from the OpenSubtitles web site, 1000 with VIP. The Apple TV signs in to OpenSubtitles with these and keeps them only if they work."
        }
    }
    FormSection {
        objectName: "apiKeySection"
        visible: sheet.form.apiKeyShown
        header: "API Key"
        enabled: !sheet.form.working
        FormField {
            objectName: "apiKey"; label: "API key"; prompt: sheet.form.apiKeyPlaceholder; secret: true
            value: sheet.draft.apiKey
            onEdited: (text) => sheet.form.edit("apiKey", text)
        }
        Caption {
            text: "This Velmora app has no OpenSubtitles key of its own, so searching for subtitles needs yours. Find it on the OpenSubtitles web site, in your profile, under API consumers. It's free."
        }
    }

    ResultLine { objectName: "subtitlesFailure"; text: sheet.form.failure; success: false }

    buttons: [
        VButton { objectName: "subtitlesCancel"; text: "Cancel"; onClicked: sheet.form.cancel() },
        VButton {
            objectName: "subtitlesSignIn"; text: sheet.form.signInTitle
            highlighted: true
            enabled: sheet.form.signInEnabled
            onClicked: sheet.form.signIn()
        }
    ]
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.opened && sheet.form.signInEnabled
        onActivated: sheet.form.signIn()
    }
}
