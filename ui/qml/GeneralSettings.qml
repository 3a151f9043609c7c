import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// Login start, the server's port and, with an update feed, updates.
ColumnLayout {
    id: tab
    required property SettingsViewModel settings
    spacing: 14

    FormSection {
        VSwitch {
            objectName: "openAtLogin"
            Layout.fillWidth: true
            text: "Open at login"
            checked: tab.settings.launchAtLogin
            onToggled: tab.settings.launchAtLogin = checked
        }
        Caption { text: tab.settings.keepsServingCaption }
    }

    FormSection {
        header: "Server"
        RowLayout {
            Layout.fillWidth: true
            Label {
                text: "Port"
                Layout.fillWidth: true
                Accessible.ignored: true
            }
            TextField {
                id: portField
                objectName: "port"
                Layout.preferredWidth: 80
                horizontalAlignment: TextInput.AlignRight
                text: tab.settings.portText
                inputMethodHints: Qt.ImhDigitsOnly
                onTextEdited: tab.settings.portText = text
                onAccepted: tab.settings.applyPort()
                Accessible.role: Accessible.EditableText
                Accessible.name: "Port"
            }
            VButton {
                objectName: "apply"
                text: "Apply"
                enabled: tab.settings.applyEnabled
                onClicked: tab.settings.applyPort()
            }
        }
        Text {
            objectName: "busyPort"
            Layout.fillWidth: true
            visible: text !== ""
            text: tab.settings.busyPortNote
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.caption
            color: Theme.warning
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Caption { text: "Only devices on your local network can connect." }
    }

    FormSection {
        objectName: "updates"
        visible: tab.settings.updatesAvailable
        header: "Updates"
        VSwitch {
            objectName: "checksAutomatically"
            Layout.fillWidth: true
            text: "Check for updates automatically"
            checked: tab.settings.checksAutomatically
            onToggled: tab.settings.checksAutomatically = checked
        }
        VSwitch {
            objectName: "installsAutomatically"
            Layout.fillWidth: true
            text: "Install updates automatically"
            enabled: tab.settings.checksAutomatically
            checked: tab.settings.installsAutomatically
            onToggled: tab.settings.installsAutomatically = checked
        }
        RowLayout {
            Layout.fillWidth: true
            Label { text: "Version"; Layout.fillWidth: true; Accessible.ignored: true }
            Text {
                text: tab.settings.versionText
                color: SystemColors.secondaryText
                font.pixelSize: Theme.body
                Accessible.role: Accessible.StaticText
                Accessible.name: "Version " + text
            }
            VButton {
                objectName: "checkNow"
                text: "Check Now"
                enabled: tab.settings.canCheck
                onClicked: tab.settings.checkNow()
            }
        }
        Caption {
            objectName: "updatesFootnote"
            text: tab.settings.updatesFootnote
        }
    }
}
