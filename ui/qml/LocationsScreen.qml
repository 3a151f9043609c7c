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

    // One list for the whole page, so that only the rows in sight are made (a TV may keep
    // hundreds): the page's top down to the servers heading, the server rows, the streams
    // section's top and the stream rows are its rows, the OpenSubtitles section its footer.
    // The top is a row rather than the list's header: a header that grows moves the rows
    // under a view shown from its top.
    ListView {
        id: page
        objectName: "locationsPage"
        anchors.fill: parent
        // The page's column: at most 980 wide, centred, 28 from the edges.
        readonly property real columnWidth: Math.min(width - 56, 980)
        readonly property real columnX: Math.max(28, (width - columnWidth) / 2)
        readonly property bool serverRows: screen.locations.serverCount > 0
        readonly property bool streamRows: screen.locations.streamCount > 0
        // Rows made so far; the benchmark reads it.
        property int made: 0
        model: screen.locations.rows
        // No current row: one would pull the view to it.
        currentIndex: -1
        keyNavigationEnabled: false
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        Accessible.role: Accessible.List
        Accessible.name: "Servers and streams"

        delegate: Item {
            id: slot
            required property string kind
            required property string symbol
            required property string name
            required property string addressLine
            required property var badges
            required property bool divider
            required property bool first
            required property bool last
            readonly property bool isRow: kind === "server" || kind === "stream"
            width: ListView.view.width
            // A row, with the card's padding above the first and below the last, and the
            // gap to the next section under the last; or a section's top.
            height: isRow ? card.height + (last ? 24 : 0) : (sectionTop.item ? sectionTop.item.height : 0)
            Component.onCompleted: ListView.view.made++

            // The card's slice behind this row: rounded at the list's two ends only.
            Rectangle {
                visible: slot.isRow && slot.last
                x: card.x
                width: card.width
                y: card.height - height + 3
                height: 2 * Theme.cardRadius
                radius: Theme.cardRadius
                color: Qt.rgba(0, 0, 0, 0.06)
            }
            Item {
                id: card
                visible: slot.isRow
                x: page.columnX
                width: page.columnWidth
                height: slot.isRow ? row.height + (slot.first ? 6 : 0) + (slot.last ? 6 : 0) : 0
                clip: true
                Rectangle {
                    readonly property real hidden: Theme.cardRadius + 1
                    y: slot.first ? 0 : -hidden
                    width: parent.width
                    height: parent.height + (slot.first ? 0 : hidden) + (slot.last ? 0 : hidden)
                    radius: Theme.cardRadius
                    color: SystemColors.controlBackground
                    border.width: 1
                    border.color: Qt.rgba(SystemColors.text.r, SystemColors.text.g, SystemColors.text.b, 0.07)
                }
                LocationRow {
                    id: row
                    objectName: slot.kind + "-" + slot.name
                    x: 6
                    y: slot.first ? 6 : 0
                    width: card.width - 12
                    symbol: slot.symbol
                    name: slot.name
                    addressLine: slot.addressLine
                    badges: slot.badges
                    divider: slot.divider
                }
            }
            Loader {
                id: sectionTop
                active: !slot.isRow
                width: slot.width
                sourceComponent: slot.kind === "top" ? pageTop : streamsSection
            }
        }

        footer: Item {
            width: page.width
            height: subtitles.visible ? subtitles.implicitHeight + 32 : 28

            ColumnLayout {
                id: subtitles
                objectName: "subtitlesSection"
                visible: screen.locations.subtitlesContent !== "hidden"
                x: page.columnX
                width: page.columnWidth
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
        }
    }

    // The page's top: the heading, the chooser, the last added line and the servers section
    // above its rows.
    Component {
        id: pageTop
        Item {
            // 12 above the rows that follow, 24 (between sections) above anything else.
            height: top.implicitHeight + 28 + (page.serverRows ? 12 : 24)

            ColumnLayout {
                id: top
                x: page.columnX
                y: 28
                width: page.columnWidth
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

                // Servers; their rows follow in the list.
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
                        objectName: "serversLoading"
                        empty: true
                        visible: screen.locations.serversContent === "list" && !page.serverRows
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
            }
        }
    }

    // The streams section above its rows: the heading, and the card in the rows' place
    // when there are none.
    Component {
        id: streamsSection
        Item {
            // 12 above the rows that follow, 24 above the next section.
            height: column.implicitHeight + (page.streamRows ? 12 : 24)
            ColumnLayout {
                id: column
                objectName: "streamsSection"
                x: page.columnX
                width: page.columnWidth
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
                    objectName: "streamsLoading"
                    empty: true
                    visible: screen.locations.streamsContent === "list" && !page.streamRows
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
        }
    }

    AddLocationSheet { objectName: "addLocationSheet"; locations: screen.locations }
    AddStreamSheet { objectName: "addStreamSheet"; locations: screen.locations }
    OpenSubtitlesSheet { objectName: "subtitlesSheet"; locations: screen.locations }

    // The pairing and PIN prompts of the locations' access, opened after any sheet and so
    // over it (the view model's promptOwner names which); closing it any other way than
    // the prompt going away cancels the prompt.
    readonly property Popup pinSheet: pinPopup
    PINSheet { id: pinPopup; access: screen.locations ? screen.locations.pinSheet : null }
}
