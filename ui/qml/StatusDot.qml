import QtQuick

// An 8-point dot; while pulsing, a halo grows to 2.4 times its size and fades, every
// 1.4 s, a few times when shown and when the window comes to the front. The pulse starts
// only if the dot is pulsing when first shown.
Item {
    id: dot
    property color color
    property bool pulsing: false
    property bool pulse: false
    implicitWidth: 8
    implicitHeight: 8

    Rectangle {
        id: halo
        visible: dot.pulsing
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(dot.color.r, dot.color.g, dot.color.b, 0.35)
        scale: dot.pulse ? 2.4 : 1
        opacity: dot.pulse ? 0 : 1
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: dot.color
    }
    ParallelAnimation {
        id: pulseAnimation
        loops: 3
        NumberAnimation { target: halo; property: "scale"; from: 1; to: 2.4; duration: 1400; easing.type: Easing.OutQuad }
        NumberAnimation { target: halo; property: "opacity"; from: 1; to: 0; duration: 1400; easing.type: Easing.OutQuad }
        // Stopped mid-turn, the halo would stay half grown.
        onRunningChanged: if (!running) { halo.scale = 2.4; halo.opacity = 0 }
    }
    PulseGate {
        animation: pulseAnimation
        wanted: dot.pulse && dot.pulsing
        windowActive: dot.Window.active
    }
    Component.onCompleted: if (pulsing) pulse = true
}
