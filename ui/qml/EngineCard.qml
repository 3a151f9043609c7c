import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// What this computer converts with: the encoders of the ffmpeg in use, the decoders in
// hardware, and that ffmpeg, or what to do without one.
CardBackground {
    id: card
    required property TranscodingViewModel transcoding
    readonly property var engine: transcoding.engine
    padding: 18
    Accessible.role: Accessible.Grouping
    Accessible.name: "Transcoding engine"

    component RowLabel: Row {
        property string title
        property string symbol
        spacing: 6
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 2
        SymbolIcon { symbol: parent.symbol; size: 13; anchors.verticalCenter: parent.verticalCenter }
        Text {
            text: parent.title
            font.pixelSize: Theme.callout
            font.weight: Font.DemiBold
            color: SystemColors.text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    GridLayout {
        width: parent.width
        columns: 2
        columnSpacing: 18
        rowSpacing: 14

        RowLabel { title: card.transcoding.texts.encoder; symbol: "cpu" }
        Flow {
            objectName: "encoders"
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: card.engine.encoders
                Capability {
                    required property var modelData
                    objectName: "encoder-" + modelData.name
                    name: modelData.name
                    available: modelData.available
                    tooltip: modelData.tooltip
                }
            }
            Text {
                text: card.engine.encoderCaption
                height: 20
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: Theme.caption
                color: SystemColors.secondaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        RowLabel { title: card.transcoding.texts.decoders; symbol: "film.stack" }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Flow {
                Layout.fillWidth: true
                spacing: 6
                Repeater {
                    model: card.engine.decoders
                    Capability {
                        required property var modelData
                        objectName: "decoder-" + modelData.name
                        name: modelData.name
                        available: modelData.available
                        tooltip: modelData.tooltip
                    }
                }
            }
            Text {
                objectName: "decoderSentence"
                Layout.fillWidth: true
                text: card.engine.decoderSentence
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.caption
                color: SystemColors.secondaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        RowLabel { title: card.transcoding.texts.ffmpeg; symbol: "terminal" }
        Item {
            Layout.fillWidth: true
            implicitHeight: Math.max(found.visible ? found.implicitHeight : 0,
                                     missing.visible ? missing.implicitHeight : 0,
                                     searching.visible ? searching.implicitHeight : 0)
            Flow {
                id: found
                objectName: "ffmpegFound"
                width: parent.width
                visible: card.engine.tools === "found"
                spacing: 8
                Text {
                    text: card.engine.version
                    height: 20
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: Theme.callout
                    font.family: "monospace"
                    color: SystemColors.text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "Version " + text
                }
                Text {
                    objectName: "ffmpegLocation"
                    text: card.engine.location
                    height: 20
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: Theme.caption
                    color: SystemColors.secondaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                TintedBadge {
                    objectName: "builtWithout"
                    visible: card.engine.builtWithout !== ""
                    text: card.engine.builtWithout
                    systemImage: "exclamationmark.triangle"
                    tintName: "warning"
                }
            }
            Flow {
                id: missing
                objectName: "ffmpegMissing"
                width: parent.width
                visible: card.engine.tools === "missing"
                spacing: 8
                TintedBadge {
                    text: card.engine.missingBadge
                    systemImage: "exclamationmark.triangle"
                    tintName: "warning"
                }
                Text {
                    text: card.engine.missingText
                    height: 22
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: Theme.callout
                    color: SystemColors.text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                VButton {
                    objectName: "lookAgain"
                    text: card.engine.lookAgain
                    font.pixelSize: Theme.caption
                    implicitHeight: 22
                    onClicked: card.transcoding.lookAgain()
                }
            }
            BusyIndicator {
                // Fusion keeps 6 px of padding, which leaves a dot at this size.
                padding: 0
                id: searching
                objectName: "ffmpegSearching"
                visible: card.engine.tools === "searching"
                running: visible
                implicitWidth: 18
                implicitHeight: 18
                Accessible.name: "Looking for ffmpeg"
            }
        }
    }
}
