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
            id: helpMenu
            title: "&Help"
            CommandItem {
                text: "Check for Updates…"
                enabled: window.main.canCheckForUpdates
                onTriggered: window.main.checkForUpdates()
            }
        }
    }

    // Without an update feed there is nothing to check: no Help menu.
    Component.onCompleted: if (!main.updatesAvailable) menuBar.removeMenu(helpMenu)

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
