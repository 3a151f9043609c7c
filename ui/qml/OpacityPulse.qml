import QtQuick

// Fades `target` to `low` and back, a few turns at a time (see PulseGate), and leaves it
// at full opacity when it stops.
QtObject {
    id: pulse
    required property Item target
    property bool wanted: true
    property real low: 0.35
    property int halfTurn: 700
    property int turns: 3
    property int easing: Easing.InOutSine

    readonly property SequentialAnimation animation: SequentialAnimation {
        loops: pulse.turns
        NumberAnimation {
            target: pulse.target
            property: "opacity"
            to: pulse.low
            duration: pulse.halfTurn
            easing.type: pulse.easing
        }
        NumberAnimation {
            target: pulse.target
            property: "opacity"
            to: 1
            duration: pulse.halfTurn
            easing.type: pulse.easing
        }
        onRunningChanged: if (!running) pulse.target.opacity = 1
    }
    readonly property PulseGate gate: PulseGate {
        animation: pulse.animation
        wanted: pulse.wanted
        windowActive: pulse.target.Window.active
    }
}
