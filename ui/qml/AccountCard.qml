import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// The Apple TV's OpenSubtitles account: who is signed in, what that means, and the buttons.
CardBackground {
    id: card
    required property LocationsViewModel locations
    padding: 6
    // Its width comes from the layout; content sized from it must not size it back.
    implicitWidth: 320
    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 2 * padding + 20

    ColumnLayout {
        id: column
        x: 12
        y: 10
        width: card.width - 2 * card.padding - 24
        spacing: 10
        RowLayout {
            Layout.fillWidth: true
            spacing: 14
            Rectangle {
                Layout.preferredWidth: 34
                Layout.preferredHeight: 34
                radius: 17
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
                SymbolIcon { anchors.centerIn: parent; symbol: "captions.bubble"; size: 18; color: Theme.accent }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    objectName: "accountTitle"
                    Layout.fillWidth: true
                    text: card.locations.accountTitle
                    elide: Text.ElideRight
                    font.pixelSize: Theme.body
                    font.weight: Font.Medium
                    color: SystemColors.text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    objectName: "accountDetail"
                    Layout.fillWidth: true
                    text: card.locations.accountDetail
                    wrapMode: Text.WordWrap
                    font.pixelSize: Theme.caption
                    color: SystemColors.secondaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Spinner { visible: card.locations.accountBusy; label: "Saving the account" }
            VButton {
                objectName: "signOut"
                visible: card.locations.signOutShown
                text: "Sign Out"
                onClicked: card.locations.signOut()
            }
            VButton {
                objectName: "editAccount"
                text: card.locations.editAccountTitle
                onClicked: card.locations.editAccount()
            }
        }
        ResultLine {
            objectName: "accountFailure"
            text: card.locations.accountFailure
            success: false
        }
    }
}
