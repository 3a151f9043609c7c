import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// "Play on Apple TV": the Apple TVs, the banners, what plays now, the drop zone and the
// recently played items, at most 980 wide and centred; and the two sheets of the flow.
Item {
    id: screen
    property MainViewModel main
    // The program and the tests set it as a context property.
    property PlayViewModel play: typeof playScreen !== "undefined" ? playScreen : null
    Accessible.role: Accessible.Pane
    Accessible.name: "Play on Apple TV"
    // Leaving the section closes the add-by-address sheet: it starts closed next time.
    Component.onDestruction: if (play) play.addingTV = false

    ScrollView {
        id: scroll
        objectName: "playScroll"
        anchors.fill: parent
        contentWidth: availableWidth
        visible: screen.play !== null

        ColumnLayout {
            id: stack
            width: Math.min(scroll.availableWidth - 56, 980)
            x: Math.max(28, (scroll.availableWidth - width) / 2)
            y: 28
            spacing: 26

            SectionHeader {
                Layout.fillWidth: true
                title: screen.play ? screen.play.title : ""
                subtitle: screen.play ? screen.play.subtitle : ""
            }
            TVStrip {
                Layout.fillWidth: true
                play: screen.play
            }
            PendingBanner {
                Layout.fillWidth: true
                visible: screen.play.pendingBanner
                play: screen.play
            }
            ErrorBanner {
                Layout.fillWidth: true
                visible: screen.play.errorBanner
                message: screen.play.phaseText
                onDismiss: screen.play.dismissFailure()
            }
            RowLayout {
                objectName: "preparingLine"
                visible: screen.play.preparingLine
                spacing: 10
                BusyIndicator {
                    padding: 0
                    running: parent.visible
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    Accessible.role: Accessible.Animation
                    Accessible.name: "Preparing"
                }
                Text {
                    objectName: "preparingText"
                    text: screen.play.phaseText
                    font.pixelSize: Theme.callout
                    color: SystemColors.secondaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            NowPlayingCard {
                id: nowPlaying
                Layout.fillWidth: true
                card: screen.play.nowPlaying
                // Comes in from the top edge with a fade, and goes out the same way.
                readonly property bool shown: screen.play.nowPlayingShown
                visible: opacity > 0
                opacity: shown ? 1 : 0
                transform: Translate { y: nowPlaying.shown ? 0 : -24; Behavior on y { SpringAnimation { spring: 4; damping: 1 } } }
                Behavior on opacity { NumberAnimation { duration: 400; easing.type: Easing.OutCubic } }
            }
            DropZone {
                Layout.fillWidth: true
                zone: screen.play.dropZone
            }
            RecentsSection {
                Layout.fillWidth: true
                recents: screen.play.recents
            }
            Item { Layout.preferredHeight: 2 }
        }
    }

    readonly property Popup addTVSheet: addSheet
    readonly property Popup pinSheet: pinPopup
    AddTVSheet { id: addSheet; play: screen.play }
    PINSheet { id: pinPopup; access: screen.play ? screen.play.pinSheet : null }
}
