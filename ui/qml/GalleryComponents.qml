import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// The theme's components side by side, for the gallery's "theme-components" picture.
ApplicationWindow {
    title: "Theme components"
    width: 720
    height: 560
    color: SystemColors.window

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 18

        SectionHeader {
            Layout.fillWidth: true
            title: "Section Header"
            subtitle: "A subtitle in the callout style wraps to as many lines as it needs, and is never cut off at the bottom."
            VButton { text: "Accessory" }
        }
        RowLayout {
            spacing: 12
            Badge { text: "Direct"; systemImage: "checkmark.circle.fill"; tint: Theme.success }
            Badge { text: "Transcode"; systemImage: "bolt.fill"; tint: Theme.warning }
            Badge { text: "No symbol"; tint: Theme.accent }
            StatusDot { color: Theme.success; pulsing: true }
            StatusDot { color: Theme.failure; pulsing: false }
            AppMark { size: 30 }
            AppMark { size: 56 }
        }
        CardBackground {
            Layout.fillWidth: true
            padding: 16
            ColumnLayout {
                width: 600
                spacing: 8
                Text { text: "A card with a segment map: runs 0–2 and 5–6, encoding 7, playhead 4"; color: SystemColors.text; font.pixelSize: Theme.callout }
                SegmentMap {
                    Layout.fillWidth: true
                    slots: 10
                    ready: [0, 1, 2, 5, 6]
                    playhead: 4
                    encoding: 7
                }
                SegmentMap {
                    Layout.fillWidth: true
                    slots: 0
                    ready: []
                }
            }
        }
        EmptyState {
            Layout.fillWidth: true
            systemImage: "folder"
            title: "No Shared Folders"
            message: "Share a folder and the Velmora app on the Apple TV lists its videos."
            VButton { text: "Share a Folder…" }
        }
        Item { Layout.fillHeight: true }
    }
}
