import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// Settings: General, Transcoding and Apple TVs, opening on General; 540 wide, as tall as the tab.
ApplicationWindow {
    id: window
    required property SettingsViewModel settings
    // The tab shown: 0 General, 1 Transcoding, 2 Apple TVs.
    property alias tab: tabs.currentIndex
    title: "Settings"
    width: 540
    minimumWidth: 540
    maximumWidth: 540
    height: content.implicitHeight + 32
    minimumHeight: height
    maximumHeight: height
    color: SystemColors.window
    palette.window: SystemColors.window
    palette.windowText: SystemColors.windowText
    palette.base: SystemColors.base
    palette.text: SystemColors.text
    palette.button: SystemColors.button
    palette.buttonText: SystemColors.buttonText
    palette.highlight: SystemColors.highlight
    palette.highlightedText: SystemColors.highlightedText
    palette.mid: SystemColors.mid
    palette.placeholderText: SystemColors.secondaryText
    palette.disabled.buttonText: SystemColors.disabledText
    palette.disabled.text: SystemColors.disabledText
    palette.disabled.windowText: SystemColors.disabledText

    // Shown again: General first, with the stored port.
    onVisibleChanged: if (visible) { tabs.currentIndex = 0; settings.showStoredPort() }
    Shortcut {
        sequence: StandardKey.Cancel
        onActivated: window.close()
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 16
        spacing: 14

        TabBar {
            id: tabs
            objectName: "tabs"
            Layout.alignment: Qt.AlignHCenter
            Accessible.role: Accessible.PageTabList
            Accessible.name: "Settings"
            Repeater {
                model: [
                    { title: "General", symbol: "gearshape" },
                    { title: "Transcoding", symbol: "bolt.horizontal" },
                    { title: "Apple TVs", symbol: "appletv" }
                ]
                TabButton {
                    required property var modelData
                    objectName: "tab-" + modelData.title
                    text: modelData.title
                    icon.source: Symbols.url(modelData.symbol)
                    icon.width: 14
                    icon.height: 14
                    width: implicitWidth + 20
                    Accessible.role: Accessible.PageTab
                    Accessible.name: text
                    Accessible.onPressAction: tabs.currentIndex = TabBar.index
                }
            }
        }
        StackLayout {
            Layout.fillWidth: true
            currentIndex: tabs.currentIndex
            Layout.preferredHeight: children[currentIndex] ? children[currentIndex].implicitHeight : 0
            GeneralSettings {
                settings: window.settings
                onVisibleChanged: if (visible) window.settings.showStoredPort()
            }
            TranscodingSettings { settings: window.settings }
            AppleTVSettings { settings: window.settings }
        }
    }
}
