import QtQuick
import QtQuick.Layouts
import Velmora

// How far the TV has played; a click or a drag on the bar seeks once, when it ends.
ColumnLayout {
    id: scrubber
    property NowPlayingViewModel card
    spacing: 4

    Item {
        id: bar
        objectName: "scrubberBar"
        Layout.fillWidth: true
        implicitHeight: 14
        Accessible.role: Accessible.Slider
        Accessible.name: "Playback position"
        Accessible.description: scrubber.card ? scrubber.card.elapsed : ""

        Rectangle {
            id: track
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            height: scrubber.card && scrubber.card.dragging ? 8 : 5
            radius: height / 2
            color: Qt.rgba(1, 1, 1, 0.15)
            Behavior on height { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
        }
        Rectangle {
            objectName: "scrubberFill"
            anchors.verticalCenter: parent.verticalCenter
            height: track.height
            radius: height / 2
            width: scrubber.card ? Math.min(scrubber.card.fill(scrubber.card.fraction, bar.width), Math.max(bar.width, 6))
                                 : 6
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Theme.accent }
                GradientStop { position: 1; color: Theme.accentLight }
            }
        }
        MouseArea {
            objectName: "scrubberArea"
            anchors.fill: parent
            preventStealing: true
            onPressed: (mouse) => scrubber.card.dragMoved(mouse.x, bar.width)
            onPositionChanged: (mouse) => { if (pressed) scrubber.card.dragMoved(mouse.x, bar.width) }
            onReleased: (mouse) => scrubber.card.dragEnded(mouse.x, bar.width)
        }
    }
    RowLayout {
        Layout.fillWidth: true
        Text {
            objectName: "elapsed"
            text: scrubber.card ? scrubber.card.elapsed : ""
            font.pixelSize: Theme.caption
            color: Qt.rgba(1, 1, 1, 0.6)
            Accessible.role: Accessible.StaticText
            Accessible.name: "Elapsed " + text
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "remaining"
            text: scrubber.card ? scrubber.card.remaining : ""
            font.pixelSize: Theme.caption
            color: Qt.rgba(1, 1, 1, 0.6)
            Accessible.role: Accessible.StaticText
            Accessible.name: "Remaining " + text
        }
    }
}
