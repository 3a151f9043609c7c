import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// The "Shared Folders" section: the sharing switch, the address card, the folders with
// their videos, and the devices connected now. Folders dropped anywhere on it are shared.
Item {
    id: screen
    property MainViewModel main
    readonly property SharedFoldersViewModel folders: sharedFolders
    Accessible.role: Accessible.Pane
    Accessible.name: folders.texts.title

    // What a drop hands over, as URLs.
    function handleDrop(urls) {
        return screen.folders.dropUrls(urls)
    }

    // The page scrolls to a control that takes the keyboard focus out of sight; a list that
    // keeps its focused row in sight itself is left to do so.
    function showFocused(item) {
        const page = scroll.contentItem
        let inside = item
        while (inside && inside !== page.contentItem) {
            if (inside.keepsFocusInSight) return
            inside = inside.parent
        }
        if (!inside) return
        const top = item.mapToItem(page.contentItem, 0, 0).y
        const margin = 12
        if (top - margin < page.contentY) {
            page.contentY = Math.max(0, top - margin)
        } else if (top + item.height + margin > page.contentY + page.height) {
            page.contentY = Math.max(0, Math.min(page.contentHeight - page.height,
                                                 top + item.height + margin - page.height))
        }
    }
    Connections {
        id: focusWatch
        target: screen.Window.window
        // The window, not the screen's attached view of it: that one is gone
        // for a moment while the screen is torn down.
        function onActiveFocusItemChanged() {
            if (focusWatch.target) screen.showFocused(focusWatch.target.activeFocusItem)
        }
    }

    ScrollView {
        id: scroll
        objectName: "foldersScroll"
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        ColumnLayout {
            id: column
            width: Math.min(scroll.availableWidth - 56, 980)
            x: Math.max(28, (scroll.availableWidth - width) / 2)
            spacing: 24

            Item { Layout.preferredHeight: 4 }
            SectionHeader {
                Layout.fillWidth: true
                title: screen.folders.texts.title
                subtitle: screen.folders.texts.subtitle
                Switch {
                    id: sharingSwitch
                    objectName: "sharingSwitch"
                    checked: screen.folders.sharingEnabled
                    // The label is for screen readers only; the header says what it switches.
                    onToggled: screen.folders.setSharing(checked)
                    Accessible.role: Accessible.CheckBox
                    Accessible.name: screen.folders.texts.switchLabel
                    Accessible.description: screen.folders.switchTooltip
                    Accessible.checkable: true
                    Accessible.checked: checked
                    Accessible.onToggleAction: { toggle(); toggled() }
                    Accessible.onPressAction: { toggle(); toggled() }
                    ToolTip.visible: hovered
                    ToolTip.text: screen.folders.switchTooltip
                    ToolTip.delay: 500
                }
            }

            AddressCard {
                objectName: "addressCard"
                Layout.fillWidth: true
                card: addressCard
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 12
                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        text: screen.folders.texts.section
                        font.pixelSize: Theme.headline
                        font.bold: true
                        color: SystemColors.text
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Item { Layout.fillWidth: true }
                    VButton {
                        objectName: "addFolder"
                        text: screen.folders.texts.addFolder
                        icon.source: Symbols.url("plus")
                        icon.width: 12
                        icon.height: 12
                        onClicked: screen.folders.addFolder()
                    }
                }
                CardBackground {
                    objectName: "emptyFolders"
                    Layout.fillWidth: true
                    visible: folderRows.count === 0
                    padding: 18
                    EmptyState {
                        width: parent.width
                        systemImage: "folder.badge.plus"
                        title: screen.folders.texts.emptyTitle
                        message: screen.folders.texts.emptyMessage
                        VButton {
                            objectName: "emptyAddFolder"
                            text: screen.folders.texts.addFolder
                            highlighted: true
                            onClicked: screen.folders.addFolder()
                        }
                    }
                }
                CardBackground {
                    objectName: "folderList"
                    Layout.fillWidth: true
                    visible: folderRows.count > 0
                    padding: 6
                    Accessible.role: Accessible.List
                    Accessible.name: screen.folders.texts.section
                    Column {
                        width: parent.width
                        Repeater {
                            id: folderRows
                            model: screen.folders.folders
                            FolderRow {
                                width: parent.width
                                folders: screen.folders
                                page: scroll.contentItem
                            }
                        }
                    }
                }
            }

            ConnectedDevices {
                objectName: "connectedDevices"
                Layout.fillWidth: true
                devices: connectedDevices
            }
            Item { Layout.preferredHeight: 4 }
        }
    }

    DropArea {
        id: dropArea
        objectName: "folderDrop"
        anchors.fill: parent
        onDropped: (drop) => {
            drop.accepted = screen.handleDrop(drop.urls)
        }
    }

    // While a drag hovers: a dashed accent outline; clicks and the drop pass through.
    Canvas {
        id: highlight
        objectName: "dropHighlight"
        anchors.fill: parent
        anchors.margins: 12
        visible: dropArea.containsDrag
        enabled: false
        onVisibleChanged: requestPaint()
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const context = getContext("2d")
            context.reset()
            context.beginPath()
            context.roundedRect(1, 1, width - 2, height - 2, 18, 18)
            context.fillStyle = Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.05)
            context.fill()
            context.setLineDash([8, 6])
            context.lineWidth = 2
            context.strokeStyle = Theme.accent
            context.stroke()
        }
    }
}
