import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// The Locations section: what Velmora on the chosen Apple TV knows (servers, streams,
// its OpenSubtitles account), and the sheets that add to it.
Item {
    id: screen
    property MainViewModel main
    // Set by the program (and the fakes) on the engine's root context.
    readonly property LocationsViewModel locations: locationsScreen
    Accessible.role: Accessible.Pane
    Accessible.name: "Locations"

    Component.onCompleted: locations.screenShown()
    Component.onDestruction: locations.screenHidden()

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        contentHeight: page.implicitHeight + 56
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        ColumnLayout {
            id: page
            width: Math.min(scroll.availableWidth - 56, 980)
            x: Math.max(28, (scroll.availableWidth - width) / 2)
            y: 28
            spacing: 24

            SectionHeader {
                Layout.fillWidth: true
                title: "Locations"
                subtitle: "Add the servers your videos are on, the streams you watch and your OpenSubtitles account to Velmora on the Apple TV, with their user names and passwords, without the on-screen keyboard."
                RowLayout {
                    spacing: 8
                    enabled: screen.locations.hasTV
                    VButton {
                        objectName: "headerAddStream"
                        text: "Add Stream…"
                        icon.source: Symbols.url("antenna.radiowaves.left.and.right")
                        onClicked: screen.locations.startAddingStream(false)
                    }
                    VButton {
                        objectName: "headerAddLocation"
                        text: "Add Location…"
                        icon.source: Symbols.url("plus")
                        onClicked: screen.locations.startAddingLocation()
                    }
                }
            }

            TVChooser { Layout.fillWidth: true; locations: screen.locations }

            RowLayout {
                objectName: "lastAdded"
                visible: screen.locations.lastAdded !== ""
                spacing: 6
                Accessible.role: Accessible.StaticText
                Accessible.name: screen.locations.lastAdded
                SymbolIcon { symbol: "checkmark.circle.fill"; size: 14; color: Theme.success }
                Text {
                    text: screen.locations.lastAdded
                    font.pixelSize: Theme.callout
                    font.weight: Font.Medium
                    color: Theme.success
                    Accessible.ignored: true
                }
            }

            // Servers
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 12
                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        objectName: "serversHeading"
                        text: screen.locations.heading
                        font.pixelSize: Theme.headline
                        font.bold: true
                        color: SystemColors.text
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Spinner { objectName: "loading"; visible: screen.locations.isLoading; label: "Loading" }
                    Item { Layout.fillWidth: true }
                    VButton {
                        objectName: "refresh"
                        visible: screen.locations.hasTV
                        text: "Refresh"
                        flat: true
                        icon.source: Symbols.url("arrow.clockwise")
                        onClicked: screen.locations.refresh()
                    }
                }
                CardBackground {
                    objectName: "chooseTV"
                    visible: screen.locations.serversContent === "chooseTV"
                    padding: 18
                    Layout.fillWidth: true
                    implicitWidth: 320
                    implicitHeight: chooseEmpty.implicitHeight + 36
                    EmptyState {
                        id: chooseEmpty
                        width: parent.width
                        systemImage: "appletv"
                        title: "Choose an Apple TV"
                        message: "Pick the Apple TV the servers are for. Velmora has to be open on it, with Web Remote on in its Settings."
                    }
                }
                ErrorCard {
                    objectName: "listError"
                    visible: screen.locations.serversContent === "error"
                    text: screen.locations.listError
                }
                ListCard {
                    objectName: "serverList"
                    empty: screen.locations.serverCount === 0
                    visible: screen.locations.serversContent === "list"
                    LocationsRowList { objectName: "serverRows"; model: screen.locations.servers; page: scroll.contentItem }
                }
                CardBackground {
                    objectName: "noServers"
                    visible: screen.locations.serversContent === "empty"
                    padding: 18
                    Layout.fillWidth: true
                    implicitWidth: 320
                    implicitHeight: serversEmpty.implicitHeight + 36
                    EmptyState {
                        id: serversEmpty
                        width: parent.width
                        systemImage: "externaldrive.badge.plus"
                        title: "No servers on this Apple TV yet"
                        message: "SMB and NFS shares, WebDAV, FTP, SFTP, Jellyfin, Emby. Add one and it shows up in Browse on the TV."
                        VButton {
                            objectName: "emptyAddLocation"
                            text: "Add Location…"
                            highlighted: true
                            onClicked: screen.locations.startAddingLocation()
                        }
                    }
                }
            }

            // Streams
            ColumnLayout {
                objectName: "streamsSection"
                visible: screen.locations.streamsContent !== "hidden"
                Layout.fillWidth: true
                spacing: 12
                Text {
                    text: "Streams"
                    font.pixelSize: Theme.headline
                    font.bold: true
                    color: SystemColors.text
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                ErrorCard {
                    objectName: "streamsError"
                    visible: screen.locations.streamsContent === "error"
                    text: screen.locations.streamsError
                }
                ListCard {
                    objectName: "streamList"
                    empty: screen.locations.streamCount === 0
                    visible: screen.locations.streamsContent === "list"
                    LocationsRowList { objectName: "streamRows"; model: screen.locations.streams; page: scroll.contentItem }
                }
                CardBackground {
                    objectName: "noStreams"
                    visible: screen.locations.streamsContent === "empty"
                    padding: 18
                    Layout.fillWidth: true
                    implicitWidth: 320
                    implicitHeight: streamsEmpty.implicitHeight + 36
                    EmptyState {
                        id: streamsEmpty
                        width: parent.width
                        systemImage: "antenna.radiowaves.left.and.right"
                        title: "No streams on this Apple TV yet"
                        message: "An HLS stream (.m3u8), a channel list (.m3u), a video on a web server, or a Tvheadend server's channels. It shows up in Streams on the TV."
                        VButton {
                            objectName: "emptyAddTvheadend"
                            text: "Add Tvheadend Server…"
                            onClicked: screen.locations.startAddingStream(true)
                        }
                        VButton {
                            objectName: "emptyAddStream"
                            text: "Add Stream…"
                            highlighted: true
                            onClicked: screen.locations.startAddingStream(false)
                        }
                    }
                }
            }

            // OpenSubtitles
            ColumnLayout {
                objectName: "subtitlesSection"
                visible: screen.locations.subtitlesContent !== "hidden"
                Layout.fillWidth: true
                spacing: 12
                Text {
                    text: "OpenSubtitles"
                    font.pixelSize: Theme.headline
                    font.bold: true
                    color: SystemColors.text
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                ErrorCard {
                    objectName: "subtitlesError"
                    visible: screen.locations.subtitlesContent === "error"
                    text: screen.locations.subtitlesError
                }
                AccountCard {
                    objectName: "accountCard"
                    visible: screen.locations.subtitlesContent === "account"
                    locations: screen.locations
                }
            }
            Item { Layout.preferredHeight: 4 }
        }
    }

    AddLocationSheet { objectName: "addLocationSheet"; locations: screen.locations }
    AddStreamSheet { objectName: "addStreamSheet"; locations: screen.locations }
    OpenSubtitlesSheet { objectName: "subtitlesSheet"; locations: screen.locations }

    // The pairing and PIN prompt of the locations' access port. It shows over whichever
    // sheet is open (promptOwner names it), or over the screen with none open.
    // The pairing and PIN prompts, opened after any sheet and so over it; closing it
    // any other way than the prompt going away cancels the prompt.
    readonly property Popup pinSheet: pinPopup
    PINSheet { id: pinPopup; access: screen.locations ? screen.locations.pinSheet : null }
}
