import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// The videos of an expanded folder: a filter by how they play, at most 400 rows that scroll
// with the page, made only while in its viewport, and a closing line for the rest.
ColumnLayout {
    id: list
    required property VideoListModel videos
    required property SharedFoldersViewModel folders
    // The page's Flickable; without one every row is made.
    property Flickable page: null
    spacing: 8

    // Every row is as tall as one with a details line, so the rows' full height is known
    // without making them.
    FontMetrics { id: nameMetrics; font.pixelSize: Theme.callout }
    FontMetrics { id: detailsMetrics; font.pixelSize: Theme.caption }
    readonly property real rowHeight: Math.ceil(nameMetrics.height + detailsMetrics.height) + 11

    TabBar {
        objectName: "videoFilter"
        Layout.preferredWidth: 260
        currentIndex: list.videos.filter
        onCurrentIndexChanged: list.videos.filter = currentIndex
        Accessible.role: Accessible.PageTabList
        Accessible.name: list.folders.texts.filterLabel
        Repeater {
            model: list.folders.filterLabels
            TabButton {
                required property string modelData
                required property int index
                objectName: "filter-" + modelData
                text: modelData
                font.pixelSize: Theme.callout
                Accessible.role: Accessible.PageTab
                Accessible.name: text
                Accessible.onPressAction: list.videos.filter = index
            }
        }
    }

    // The rows' place in the page, as tall as all of them. Only enough rows to fill the
    // page's viewport are made, and they are moved and refilled as the page scrolls: each
    // row number keeps one slot (number modulo slots), so a scroll of one row refills one.
    // A ListView moved along inside the page reused none of its rows: it made one for every
    // row scrolled into sight.
    Item {
        id: rowsArea
        objectName: "videoRows"
        Layout.fillWidth: true
        readonly property int count: list.videos.count
        readonly property real step: list.rowHeight + 2
        implicitHeight: Math.max(0, count * step - 2)
        visible: count > 0
        // Rows made so far; the list benchmark reads it.
        property int made: 0
        Accessible.role: Accessible.List
        Accessible.name: "Videos"

        // The area's top in the page's content; reading each ancestor's y keeps it current
        // when anything above moves.
        readonly property real pageTop: {
            if (!list.page) return 0
            let y = 0
            for (let item = rowsArea; item && item !== list.page.contentItem; item = item.parent) y += item.y
            return y
        }
        readonly property real shownTop: list.page ? Math.max(0, Math.min(height, list.page.contentY - pageTop)) : 0
        readonly property int first: Math.floor(shownTop / step)
        readonly property int slotsWanted: list.page ? Math.min(count, Math.ceil(list.page.height / step) + 1) : count
        // Never fewer: a new number makes every slot anew, and a filter switch changes the count.
        property int slots: 0
        // Once the layout has settled, not at each step of it.
        function growSlots() { slots = Math.max(slots, slotsWanted) }
        onSlotsWantedChanged: Qt.callLater(growSlots)
        Component.onCompleted: growSlots()

        Repeater {
            model: rowsArea.slots
            delegate: Rectangle {
                id: row
                required property int index
                // The row this slot shows, and its values; they are read again when the
                // list changes (a filter switch, a new scan).
                readonly property int number: rowsArea.first
                    + ((index - rowsArea.first) % rowsArea.slots + rowsArea.slots) % rowsArea.slots
                readonly property var video: {
                    list.videos.revision
                    return list.videos.rowData(number)
                }
                readonly property string fileName: video.fileName ?? ""
                readonly property string details: video.details ?? ""
                readonly property bool pending: video.pending ?? false
                objectName: "video-" + fileName
                visible: number < rowsArea.count
                y: number * rowsArea.step
                width: rowsArea.width
                height: list.rowHeight
                radius: 8
                color: Qt.rgba(SystemColors.text.r, SystemColors.text.g, SystemColors.text.b, 0.025)
                Accessible.role: Accessible.ListItem
                Accessible.name: fileName + ", " + (pending ? "checking" : row.video.badgeText)
                Accessible.description: details
                Component.onCompleted: rowsArea.made++

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    spacing: 10
                    SymbolIcon {
                        symbol: row.video.mark ?? ""
                        size: 16
                        color: row.video.markTint === "accent" ? Theme.accent : Theme.success
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 1
                        Text {
                            Layout.fillWidth: true
                            text: row.fileName
                            elide: Text.ElideMiddle
                            maximumLineCount: 1
                            font.pixelSize: Theme.callout
                            color: SystemColors.text
                            Accessible.ignored: true
                        }
                        Text {
                            Layout.fillWidth: true
                            visible: text !== ""
                            text: row.details
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: Theme.caption
                            color: SystemColors.secondaryText
                            Accessible.ignored: true
                        }
                    }
                    BusyIndicator {
                        visible: row.pending
                        running: visible
                        implicitWidth: 18
                        implicitHeight: 18
                        Accessible.name: "Checking"
                    }
                    TintedBadge {
                        visible: !row.pending
                        text: row.video.badgeText ?? ""
                        systemImage: row.video.badgeSymbol ?? ""
                        tintName: row.video.badgeTint ?? ""
                        tooltip: row.video.tooltip ?? ""
                    }
                }
                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: {
                        contextMenu.number = row.number
                        contextMenu.popup()
                    }
                }
            }
        }

        // One menu for all rows: the row it was opened on.
        Menu {
            id: contextMenu
            property int number: -1
            MenuItem {
                text: list.folders.texts.reveal
                Accessible.name: text
                onTriggered: list.videos.reveal(contextMenu.number)
            }
        }
    }

    Text {
        objectName: "moreLine"
        visible: list.videos.count > 0 && text !== ""
        text: list.videos.moreText
        font.pixelSize: Theme.caption
        color: SystemColors.secondaryText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Text {
        objectName: "emptyText"
        visible: list.videos.count === 0
        topPadding: 6
        bottomPadding: 6
        text: list.videos.emptyText
        font.pixelSize: Theme.callout
        color: SystemColors.secondaryText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
