import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// The videos of an expanded folder: a filter by how they play, at most 400 rows built as
// they scroll into view, and a closing line for the rest.
ColumnLayout {
    id: list
    required property VideoListModel videos
    required property SharedFoldersViewModel folders
    spacing: 8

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

    ListView {
        id: rows
        objectName: "videoRows"
        Layout.fillWidth: true
        // Its own viewport, so that only the rows in sight are made.
        Layout.preferredHeight: Math.min(contentHeight, 440)
        visible: list.videos.count > 0
        clip: true
        // Rows scrolled out are used again for the rows scrolled in.
        reuseItems: true
        spacing: 2
        model: list.videos
        // Delegates made so far; the list benchmark reads it.
        property int made: 0
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: rows.contentHeight > rows.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
        Accessible.role: Accessible.List
        Accessible.name: "Videos"
        delegate: Rectangle {
            id: row
            required property int index
            required property string fileName
            required property string details
            required property bool pending
            required property string badgeText
            required property string badgeSymbol
            required property string badgeTint
            required property string tooltip
            required property string mark
            required property string markTint
            objectName: "video-" + fileName
            width: ListView.view.width - 12
            implicitHeight: content.implicitHeight + 10
            radius: 8
            color: Qt.rgba(SystemColors.text.r, SystemColors.text.g, SystemColors.text.b, 0.025)
            Accessible.role: Accessible.ListItem
            Accessible.name: fileName + ", " + (pending ? "checking" : badgeText)
            Accessible.description: details
            Component.onCompleted: ListView.view.made++

            RowLayout {
                id: content
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                spacing: 10
                SymbolIcon {
                    symbol: row.mark
                    size: 16
                    color: row.markTint === "accent" ? Theme.accent : Theme.success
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
                    text: row.badgeText
                    systemImage: row.badgeSymbol
                    tintName: row.badgeTint
                    tooltip: row.tooltip
                }
            }
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: contextMenu.popup()
            }
            Menu {
                id: contextMenu
                MenuItem {
                    text: list.folders.texts.reveal
                    Accessible.name: text
                    onTriggered: list.videos.reveal(row.index)
                }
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
