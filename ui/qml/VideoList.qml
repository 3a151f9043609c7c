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
        id: filterBar
        objectName: "videoFilter"
        Layout.preferredWidth: 260
        currentIndex: list.videos.filter
        onCurrentIndexChanged: list.videos.filter = currentIndex
        Accessible.role: Accessible.PageTabList
        Accessible.name: list.folders.texts.filterLabel
        padding: 2
        spacing: 2
        background: SegmentTrack {}
        Repeater {
            model: list.folders.filterLabels
            TabButton {
                required property string modelData
                required property int index
                id: filterTab
                objectName: "filter-" + modelData
                text: modelData
                font.pixelSize: Theme.callout
                background: SegmentBackground { control: filterTab }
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
    //
    // One tab stop. The keyboard focus belongs to a row number (`current`), not to a slot:
    // the slot that shows that row holds the focus, and while none does (the page scrolled
    // it away) the area holds it itself. The row's video is kept too, so that the focus
    // stays on it when the rows change.
    FocusScope {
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

        property int current: 0
        property string currentKey: ""
        // The slot showing the current row, if one does.
        property Item focusSlot: null
        // No ring after a click, as with Qt Quick Controls; the keys bring it back.
        property bool ringShown: true
        activeFocusOnTab: focusSlot === null && count > 0
        // The screen leaves scrolling to the focused row to this list: the area holds the
        // focus while the page is scrolled away from its row, and must not pull it back.
        readonly property bool keepsFocusInSight: true
        readonly property alias menu: contextMenu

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

        function slotShowing(number) {
            if (number < first || number >= first + slots || number >= count) return null
            return slotRepeater.itemAt(number % slots)
        }
        // Within the scope: the slot gets the keyboard focus whenever the area has it.
        function placeFocus() {
            const slot = slotShowing(current)
            if (slot) slot.focus = true
            else if (focusSlot) focusSlot.focus = false
            focusSlot = slot
        }
        onCurrentChanged: placeFocus()
        onFirstChanged: placeFocus()

        // Scrolls the page so that the row is in sight, before the focus moves to it: its
        // slot may not be made or filled yet.
        function showRow(number) {
            const page = list.page
            if (!page) return
            const top = pageTop + number * step
            const margin = 12
            if (top - margin < page.contentY) {
                page.contentY = Math.max(0, top - margin)
            } else if (top + list.rowHeight + margin > page.contentY + page.height) {
                page.contentY = Math.max(0, Math.min(page.contentHeight - page.height,
                                                     top + list.rowHeight + margin - page.height))
            }
        }
        function setCurrent(row) {
            current = row
            currentKey = list.videos.rowKey(row)
        }
        function moveTo(number) {
            if (count === 0) return
            const row = Math.max(0, Math.min(count - 1, number))
            showRow(row)
            setCurrent(row)
        }
        // After the rows changed: the same video while it is listed, else the nearest.
        function follow() {
            const row = list.videos.rowFor(currentKey, current)
            if (row < 0) {
                current = 0
                currentKey = ""
                if (activeFocus) filterBar.currentItem.forceActiveFocus(Qt.OtherFocusReason)
                return
            }
            setCurrent(row)
            if (activeFocus) showRow(row)
            placeFocus()
        }
        Connections {
            target: list.videos
            function onListChanged() { rowsArea.follow() }
        }
        // A click has put the row it landed on in sight already.
        onActiveFocusChanged: {
            if (activeFocus) {
                if (ringShown) showRow(current)
                placeFocus()
                return
            }
            ringShown = true
            // The rows went away under the focus: it goes to the filter above them.
            if (list.videos.count === 0) filterBar.currentItem.forceActiveFocus(Qt.OtherFocusReason)
        }

        // The rows' menu: from the keyboard with its item highlighted, so that Enter runs it.
        function openMenu(number, fromKeyboard) {
            contextMenu.number = number
            contextMenu.ringWas = ringShown
            if (fromKeyboard) {
                contextMenu.popup(rowsArea, 32, number * step + list.rowHeight)
                contextMenu.currentIndex = 0
            } else {
                contextMenu.popup()
            }
        }

        // Enter and Return open the menu rather than run its one action: showing a file in
        // the file manager takes the user to another window, which a stray Enter should not.
        Keys.onPressed: (event) => {
            if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)) return
            const pageRows = list.page ? Math.max(1, Math.floor(list.page.height / step) - 1) : 10
            const shifted = event.modifiers & Qt.ShiftModifier
            switch (event.key) {
            case Qt.Key_Up: moveTo(current - 1); break
            case Qt.Key_Down: moveTo(current + 1); break
            case Qt.Key_Home: moveTo(0); break
            case Qt.Key_End: moveTo(count - 1); break
            case Qt.Key_PageUp: moveTo(current - pageRows); break
            case Qt.Key_PageDown: moveTo(current + pageRows); break
            case Qt.Key_F10:
                if (!shifted) return
                openMenu(current, true)
                break
            case Qt.Key_Menu:
            case Qt.Key_Return:
            case Qt.Key_Enter:
                showRow(current)
                openMenu(current, true)
                break
            default:
                return
            }
            ringShown = true
            event.accepted = true
        }

        Repeater {
            id: slotRepeater
            model: rowsArea.slots
            onItemAdded: rowsArea.placeFocus()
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
                border.width: activeFocus && rowsArea.ringShown ? 2 : 0
                border.color: Theme.accent
                Accessible.role: Accessible.ListItem
                Accessible.name: fileName + ", " + (pending ? "checking" : row.video.badgeText)
                Accessible.description: details
                // The tab stop while it shows the focused row; the others are passed over.
                activeFocusOnTab: rowsArea.focusSlot === row
                Accessible.focusable: true
                Accessible.onPressAction: rowsArea.openMenu(row.number, true)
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
                        // Fusion keeps 6 px of padding, which leaves a dot at this size.
                        padding: 0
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
                    onTapped: {
                        rowsArea.setCurrent(row.number)
                        rowsArea.ringShown = false
                        rowsArea.forceActiveFocus(Qt.MouseFocusReason)
                    }
                }
                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: {
                        rowsArea.setCurrent(row.number)
                        rowsArea.openMenu(row.number, false)
                    }
                }
            }
        }

        // One menu for all rows: the row it was opened on. Closing it gives the focus back to
        // the row that had it, ring or none as before.
        Menu {
            id: contextMenu
            objectName: "videoMenu"
            property int number: -1
            property bool ringWas: true
            onClosed: rowsArea.ringShown = ringWas
            MenuItem {
                objectName: "videoMenuReveal"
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
