import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// One shared folder: its name and path, how far its scan is, the chevron and the menu;
// its videos below while expanded; the rename dialog.
ColumnLayout {
    id: row
    required property SharedFoldersViewModel folders
    required property string shareId
    required property string name
    required property string path
    required property bool expanded
    required property string summaryKind
    required property string videosBadge
    required property string transcodesBadge
    required property real fraction
    required property string progressText
    required property string progressTooltip
    required property string chevronTooltip
    required property bool isLast
    required property var videos
    // The page the videos scroll with.
    property Flickable page: null
    objectName: "folderRow-" + name
    spacing: 0
    // The popups, for tests: they live in the window's overlay, outside the row's items.
    readonly property alias menu: menu
    readonly property alias renameDialog: renameDialog
    readonly property alias renameField: nameField
    readonly property alias renameCancel: cancelButton
    readonly property alias renameConfirm: confirmButton
    // The videos shown, none while closed: they follow `expanded` and `videos` (the model
    // changes both, in either order), but only after a keyboard focus inside the list moved
    // to the chevron: closed under the focus, the list would take it along and Tab would start over.
    property var shownVideos: null
    Component.onCompleted: followModel()
    onExpandedChanged: followModel()
    onVideosChanged: followModel()

    function followModel() {
        if (expanded && videos !== null) {
            shownVideos = videos
            return
        }
        if (videoListLoader.item && holdsFocus(videoListLoader.item)) chevron.forceActiveFocus(Qt.OtherFocusReason)
        shownVideos = null
    }

    function holdsFocus(item) {
        for (let focused = Window.activeFocusItem; focused; focused = focused.parent) {
            if (focused === item) return true
        }
        return false
    }

    Item {
        objectName: "folderHeader"
        Layout.fillWidth: true
        implicitHeight: header.implicitHeight + 20
        Accessible.role: Accessible.Button
        Accessible.name: row.name + ", " + row.path
        Accessible.description: row.chevronTooltip
        Accessible.onPressAction: row.folders.toggleExpanded(row.shareId)
        // A click anywhere on the line, besides its buttons, opens or closes the videos.
        TapHandler { onTapped: row.folders.toggleExpanded(row.shareId) }

        RowLayout {
            id: header
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 14
            Item {
                implicitWidth: 34
                implicitHeight: 24
                SymbolIcon { anchors.centerIn: parent; symbol: "folder.fill"; size: 22; color: Theme.accent }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                Text {
                    objectName: "folderName"
                    Layout.fillWidth: true
                    text: row.name
                    elide: Text.ElideRight
                    font.pixelSize: Theme.body
                    font.weight: Font.DemiBold
                    color: SystemColors.text
                    Accessible.ignored: true
                }
                Text {
                    Layout.fillWidth: true
                    text: row.path
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    font.pixelSize: Theme.caption
                    color: SystemColors.secondaryText
                    Accessible.ignored: true
                }
            }
            // The scan: nothing, a spinner, a bar with done/total, the counts, or a folder not there.
            TintedBadge {
                objectName: "folderMissing"
                visible: row.summaryKind === "missing"
                text: row.videosBadge
                systemImage: "exclamationmark.triangle.fill"
                tintName: "warning"
            }
            Row {
                objectName: "scanCounts"
                visible: row.summaryKind === "counts"
                spacing: 6
                TintedBadge { text: row.videosBadge; tintName: "secondary" }
                TintedBadge {
                    visible: row.transcodesBadge !== ""
                    text: row.transcodesBadge
                    systemImage: "bolt.fill"
                    tintName: "accent"
                }
            }
            BusyIndicator {
                // Fusion keeps 6 px of padding, which leaves a dot at this size.
                padding: 0
                objectName: "scanSpinner"
                visible: row.summaryKind === "spinner"
                running: visible
                implicitWidth: 22
                implicitHeight: 22
                Accessible.name: "Counting the videos"
            }
            Row {
                objectName: "scanProgress"
                visible: row.summaryKind === "progress"
                spacing: 8
                Accessible.role: Accessible.ProgressBar
                Accessible.name: row.progressTooltip + ": " + row.progressText
                ProgressBar {
                    width: 70
                    height: 8
                    value: row.fraction
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.ignored: true
                }
                Text {
                    text: row.progressText
                    font.pixelSize: Theme.caption
                    color: SystemColors.secondaryText
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.ignored: true
                }
                HoverHandler { id: progressHover }
                ToolTip.visible: progressHover.hovered
                ToolTip.text: row.progressTooltip
            }
            IconButton {
                id: chevron
                objectName: "chevron"
                symbol: "chevron.right"
                tooltip: row.chevronTooltip
                tint: SystemColors.secondaryText
                rotation: row.expanded ? 90 : 0
                Behavior on rotation { NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }
                onClicked: row.folders.toggleExpanded(row.shareId)
            }
            IconButton {
                objectName: "folderMenuButton"
                symbol: "ellipsis.circle"
                tooltip: row.folders.texts.menuLabel
                tint: SystemColors.secondaryText
                onClicked: menu.popup()
                Menu {
                    id: menu
                    objectName: "folderMenu"
                    MenuItem {
                        objectName: "menuReveal"
                        text: row.folders.texts.reveal
                        Accessible.name: text
                        onTriggered: row.folders.reveal(row.shareId)
                    }
                    MenuItem {
                        objectName: "menuCheckAgain"
                        text: row.folders.texts.checkAgain
                        Accessible.name: text
                        onTriggered: row.folders.checkAgain(row.shareId)
                    }
                    MenuItem {
                        objectName: "menuRename"
                        text: row.folders.texts.rename
                        Accessible.name: text
                        onTriggered: row.startRenaming()
                    }
                    MenuSeparator {}
                    MenuItem {
                        objectName: "menuStopSharing"
                        text: row.folders.texts.stopSharing
                        Accessible.name: text
                        palette.windowText: Theme.failure
                        palette.text: Theme.failure
                        onTriggered: row.folders.stopSharing(row.shareId)
                    }
                }
            }
        }
    }

    Loader {
        id: videoListLoader
        objectName: "videoListLoader"
        Layout.fillWidth: true
        Layout.leftMargin: 56
        Layout.rightMargin: 12
        Layout.bottomMargin: 10
        active: row.shownVideos !== null
        visible: active
        sourceComponent: VideoList {
            videos: row.shownVideos
            folders: row.folders
            page: row.page
            opacity: 0
            Component.onCompleted: opacity = 1
            Behavior on opacity { NumberAnimation { duration: 200 } }
        }
    }

    Rectangle {
        objectName: "divider"
        visible: !row.isLast
        Layout.fillWidth: true
        Layout.leftMargin: 56
        implicitHeight: 1
        color: Qt.rgba(SystemColors.text.r, SystemColors.text.g, SystemColors.text.b, 0.1)
    }

    function startRenaming() {
        nameField.text = row.name
        renameDialog.open()
        nameField.selectAll()
        nameField.forceActiveFocus()
    }

    Dialog {
        id: renameDialog
        objectName: "renameDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 380
        modal: true
        background: SheetBackground {}
        Overlay.modal: ModalDim {}
        title: row.folders.texts.renameTitle
        ColumnLayout {
            anchors.fill: parent
            spacing: 10
            Text {
                Layout.fillWidth: true
                text: row.folders.texts.renameMessage
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.callout
                color: SystemColors.secondaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            TextField {
                id: nameField
                objectName: "renameField"
                Layout.fillWidth: true
                placeholderText: row.folders.texts.renameField
                Accessible.role: Accessible.EditableText
                Accessible.name: row.folders.texts.renameField
                onAccepted: renameDialog.accept()
            }
        }
        // Cancel, then the confirming button, at the trailing edge.
        header: Text {
            text: renameDialog.title
            leftPadding: 16
            rightPadding: 16
            topPadding: 14
            font.pixelSize: Theme.headline
            font.bold: true
            wrapMode: Text.WordWrap
            color: SystemColors.text
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        footer: RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true; implicitHeight: 44 }
            VButton {
                id: cancelButton
                objectName: "renameCancel"
                text: row.folders.texts.renameCancel
                onClicked: renameDialog.reject()
            }
            VButton {
                id: confirmButton
                objectName: "renameConfirm"
                text: row.folders.texts.renameConfirm
                highlighted: true
                onClicked: renameDialog.accept()
            }
            Item { implicitWidth: 8 }
        }
        padding: 16
        bottomPadding: 4
        onAccepted: row.folders.rename(row.shareId, nameField.text)
    }
}
