import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// The "Transcoding" section: what this computer converts with, each transcode now, and
// the segment cache.
Item {
    id: screen
    property MainViewModel main
    readonly property TranscodingViewModel model: transcoding
    Accessible.role: Accessible.Pane
    Accessible.name: model.texts.title

    ScrollView {
        id: scroll
        objectName: "transcodingScroll"
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: Math.min(scroll.availableWidth - 56, 980)
            x: Math.max(28, (scroll.availableWidth - width) / 2)
            spacing: 24

            Item { Layout.preferredHeight: 4 }
            SectionHeader {
                Layout.fillWidth: true
                title: screen.model.texts.title
                subtitle: screen.model.engine.subtitle
            }
            EngineCard {
                objectName: "engineCard"
                Layout.fillWidth: true
                transcoding: screen.model
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 12
                Text {
                    text: screen.model.texts.now
                    font.pixelSize: Theme.headline
                    font.bold: true
                    color: SystemColors.text
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                CardBackground {
                    objectName: "noSessions"
                    Layout.fillWidth: true
                    visible: sessionCards.count === 0
                    padding: 18
                    EmptyState {
                        width: parent.width
                        systemImage: "bolt.horizontal"
                        title: screen.model.texts.emptyTitle
                        message: screen.model.texts.emptyMessage
                    }
                }
                Repeater {
                    id: sessionCards
                    model: screen.model.sessions
                    SessionCard {
                        Layout.fillWidth: true
                        transcoding: screen.model
                    }
                }
            }
            CacheFooter {
                objectName: "cacheFooter"
                Layout.fillWidth: true
                transcoding: screen.model
            }
            Item { Layout.preferredHeight: 4 }
        }
    }
}
