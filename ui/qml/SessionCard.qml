import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// One transcode: what becomes what, its segments, its state, and Preview, Show Source
// and Stop; a failure's text and the diagnostics below.
CardBackground {
    id: card
    required property TranscodingViewModel transcoding
    required property string sessionId
    required property string title
    required property string planLine
    required property string badgeText
    required property string badgeSymbol
    required property string badgeTint
    required property string badgeTooltip
    required property string segments
    required property string decodeBadge
    required property string decodeSymbol
    required property string decodeTint
    required property bool pulsing
    required property int slots
    required property var ready
    required property int playhead
    required property var encoding
    required property bool hasPreview
    required property string previewTooltip
    required property bool hasSource
    required property bool stopEnabled
    required property bool failed
    required property string failure
    required property var diagnostics
    objectName: "session-" + sessionId
    padding: 18
    Accessible.role: Accessible.Grouping
    Accessible.name: title + ", " + badgeText

    ColumnLayout {
        width: parent.width
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 14
            Rectangle {
                Layout.alignment: Qt.AlignTop
                implicitWidth: 38
                implicitHeight: 38
                radius: 19
                gradient: Theme.brandGradient
                SymbolIcon {
                    id: bolt
                    anchors.centerIn: parent
                    symbol: "bolt.fill"
                    size: 17
                    color: Theme.accentLight
                    OpacityPulse { target: bolt; wanted: card.pulsing }
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 4
                Text {
                    Layout.fillWidth: true
                    text: card.title
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: Theme.headline
                    font.bold: true
                    color: SystemColors.text
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "planLine"
                    Layout.fillWidth: true
                    text: card.planLine
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: Theme.caption
                    color: SystemColors.secondaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            TintedBadge {
                objectName: "stateBadge"
                Layout.alignment: Qt.AlignTop
                text: card.badgeText
                systemImage: card.badgeSymbol
                tintName: card.badgeTint
                tooltip: card.badgeTooltip
            }
        }

        SegmentMap {
            objectName: "segmentMap"
            Layout.fillWidth: true
            slots: card.slots
            ready: card.ready
            playhead: card.playhead
            encoding: card.encoding
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Text {
                text: card.segments
                font.pixelSize: Theme.caption
                color: SystemColors.secondaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            TintedBadge {
                text: card.decodeBadge
                systemImage: card.decodeSymbol
                tintName: card.decodeTint
            }
            Item { Layout.fillWidth: true }
            IconButton {
                objectName: "previewButton"
                visible: card.hasPreview
                text: card.transcoding.texts.preview
                symbol: "play.rectangle"
                tooltip: card.previewTooltip
                onClicked: card.transcoding.preview(card.sessionId)
            }
            IconButton {
                objectName: "showSourceButton"
                visible: card.hasSource
                text: card.transcoding.texts.showSource
                symbol: "magnifyingglass"
                onClicked: card.transcoding.showSource(card.sessionId)
            }
            IconButton {
                objectName: "stopButton"
                text: card.transcoding.texts.stop
                symbol: "stop.circle"
                enabled: card.stopEnabled
                onClicked: card.transcoding.stop(card.sessionId)
            }
        }

        Rectangle {
            objectName: "failure"
            visible: card.failed
            Layout.fillWidth: true
            implicitHeight: failureText.implicitHeight + 20
            radius: 8
            color: Qt.rgba(Theme.failure.r, Theme.failure.g, Theme.failure.b, 0.07)
            TextEdit {
                id: failureText
                anchors.fill: parent
                anchors.margins: 10
                text: card.failure
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.family: "monospace"
                font.pixelSize: Theme.caption
                color: SystemColors.dark ? Qt.lighter(Theme.failure, 1.45) : Theme.failure
                selectionColor: SystemColors.highlight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Repeater {
            model: card.diagnostics
            RowLayout {
                required property string modelData
                Layout.fillWidth: true
                spacing: 6
                SymbolIcon { symbol: "info.circle"; size: 12; color: Theme.warning; Layout.alignment: Qt.AlignTop }
                Text {
                    Layout.fillWidth: true
                    text: modelData
                    wrapMode: Text.WordWrap
                    font.pixelSize: Theme.caption
                    color: Theme.warning
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
}
