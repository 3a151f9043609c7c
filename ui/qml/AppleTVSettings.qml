import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// The Apple TVs found on the network and those added by address.
ColumnLayout {
    id: tab
    required property SettingsViewModel settings
    spacing: 14

    component TVRow: RowLayout {
        id: row
        required property var modelData
        property string action
        property string actionName
        signal pressed()
        Layout.fillWidth: true
        Text {
            Layout.fillWidth: true
            text: row.modelData.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.body
            color: SystemColors.text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            text: row.modelData.address
            font.pixelSize: Theme.callout
            font.family: "monospace"
            color: SystemColors.secondaryText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        VButton {
            objectName: row.actionName + "-" + row.modelData.id
            text: row.action
            font.pixelSize: Theme.caption
            onClicked: row.pressed()
            Accessible.name: row.action + " " + row.modelData.name
        }
    }

    FormSection {
        header: "Found on the network"
        Text {
            objectName: "foundNote"
            Layout.fillWidth: true
            visible: text !== ""
            text: tab.settings.foundNote
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.body
            color: tab.settings.foundNoteIsWarning ? Theme.warning : SystemColors.secondaryText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Repeater {
            model: tab.settings.found
            TVRow {
                action: "Forget PIN and Pairing"
                actionName: "forget"
                onPressed: tab.settings.forgetPairing(modelData.id)
            }
        }
    }

    FormSection {
        header: "Added by address"
        Text {
            objectName: "addedNote"
            Layout.fillWidth: true
            visible: text !== ""
            text: tab.settings.addedNote
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.body
            color: SystemColors.secondaryText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Repeater {
            model: tab.settings.added
            TVRow {
                action: "Remove"
                actionName: "remove"
                onPressed: tab.settings.removeAddedTV(modelData.id)
            }
        }
    }
}
