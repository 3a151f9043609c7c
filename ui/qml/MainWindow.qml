import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// The main window: the sections in a sidebar with the server's state at its foot, and
// the chosen section's screen beside it.
ApplicationWindow {
    id: window
    required property MainViewModel main
    title: "Velmora Companion"
    width: 1020
    height: 700
    minimumWidth: 820
    minimumHeight: 560
    color: SystemColors.window
    palette.window: SystemColors.window
    palette.windowText: SystemColors.windowText
    palette.base: SystemColors.base
    palette.alternateBase: SystemColors.alternateBase
    palette.text: SystemColors.text
    palette.button: SystemColors.button
    palette.buttonText: SystemColors.buttonText
    palette.highlight: SystemColors.highlight
    palette.highlightedText: SystemColors.highlightedText
    palette.mid: SystemColors.mid
    palette.disabled.buttonText: SystemColors.disabledText
    palette.disabled.text: SystemColors.disabledText
    palette.disabled.windowText: SystemColors.disabledText

    // The detail screen of each section; each screen's own file replaces its placeholder.
    readonly property var screens: ({
        "play": "PlayScreen.qml",
        "folders": "SharedFoldersScreen.qml",
        "locations": "LocationsScreen.qml",
        "transcoding": "TranscodingScreen.qml"
    })

    // The tray panel's view model: without a tray icon its choices are in this window's menu,
    // so that nothing is reachable only from a tray the desktop does not show.
    readonly property PanelViewModel panel: typeof trayPanel !== "undefined" ? trayPanel : null

    // The commands' keys belong to the window: a closed menu's items take no keys.
    Shortcut { sequence: "Ctrl+O"; onActivated: window.main.openVideoPanel() }
    Shortcut { sequence: "Ctrl+Shift+O"; onActivated: window.main.openSharePanel() }
    Shortcut { sequence: "Ctrl+L"; onActivated: window.main.openLinkWindow() }
    Shortcut { sequence: "Ctrl+,"; onActivated: window.main.openSettings() }
    Shortcut { sequence: "Ctrl+Q"; onActivated: window.main.quit() }

    menuBar: MenuBar {
        Menu {
            title: "&File"
            CommandItem { text: "Play a Video on Apple TV…"; keys: "Ctrl+O"; onTriggered: window.main.openVideoPanel() }
            CommandItem { text: "Share a Folder…"; keys: "Ctrl+Shift+O"; onTriggered: window.main.openSharePanel() }
            CommandItem { text: "Play a Link on Apple TV…"; keys: "Ctrl+L"; onTriggered: window.main.openLinkWindow() }
            MenuSeparator {}
            CommandItem { text: "Settings…"; keys: "Ctrl+,"; onTriggered: window.main.openSettings() }
            MenuSeparator {}
            CommandItem { text: "Quit"; keys: "Ctrl+Q"; onTriggered: window.main.quit() }
        }
        Menu {
            id: tvMenu
            objectName: "tvMenu"
            title: "&Apple TV"
            // Why there is nothing to choose; hidden items take no room.
            MenuItem {
                objectName: "noTV"
                visible: window.panel !== null && !window.panel.hasTVs
                enabled: false
                height: visible ? implicitHeight : 0
                text: window.panel ? window.panel.noTVText : ""
                Accessible.role: Accessible.MenuItem
                Accessible.name: text
            }
            Instantiator {
                model: window.panel ? window.panel.tvChoices : []
                delegate: MenuItem {
                    required property var modelData
                    objectName: "tv-" + modelData.title
                    text: modelData.title
                    checkable: true
                    checked: modelData.chosen
                    Accessible.role: Accessible.MenuItem
                    Accessible.name: text
                    Accessible.onPressAction: triggered()
                    onTriggered: {
                        window.panel.pick(modelData.index)
                        // A click toggles; the chosen TV stays checked.
                        checked = Qt.binding(() => modelData.chosen)
                    }
                }
                onObjectAdded: (index, object) => tvMenu.insertItem(index + 1, object)
                onObjectRemoved: (index, object) => tvMenu.removeItem(object)
            }
        }
        Menu {
            id: helpMenu
            title: "&Help"
            CommandItem {
                text: "Check for Updates…"
                enabled: window.main.canCheckForUpdates
                onTriggered: window.main.checkForUpdates()
            }
            // The panel's update row: "Restart" installs a ready version, "Install…" checks.
            CommandItem {
                objectName: "updateRow"
                visible: window.panel !== null && !window.panel.trayIcon && window.panel.updateShown
                enabled: visible
                height: visible ? implicitHeight : 0
                text: window.panel ? window.panel.updateText + " — " + window.panel.updateButton : ""
                onTriggered: window.panel.updateAction()
            }
        }
    }

    Component.onCompleted: {
        // Without an update feed there is nothing to check: no Help menu.
        if (!main.updatesAvailable) menuBar.removeMenu(helpMenu)
        // With a tray icon the panel offers the TVs.
        if (!panel || panel.trayIcon) menuBar.removeMenu(tvMenu)
    }

    SplitView {
        anchors.fill: parent
        orientation: Qt.Horizontal

        Sidebar {
            id: sidebar
            SplitView.minimumWidth: 210
            SplitView.preferredWidth: 230
            SplitView.maximumWidth: 280
            main: window.main
        }
        Rectangle {
            SplitView.fillWidth: true
            color: SystemColors.window
            Loader {
                id: detail
                objectName: "detail"
                anchors.fill: parent
                source: window.screens[window.main.section]
                onLoaded: if (item.main !== undefined) item.main = window.main
            }
        }
    }
}
