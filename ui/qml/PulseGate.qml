import QtQuick

// When a decorative pulse runs: a few turns (the animation's `loops`) each time it becomes
// wanted or its window comes to the front, then it rests. Each frame of a pulse redraws
// the whole window, a core's worth with software rendering: endless pulses kept an idle
// window busy for as long as it was open.
QtObject {
    required property Animation animation
    property bool wanted: true
    // The item's `Window.active`.
    property bool windowActive: true

    function follow() {
        if (wanted && windowActive) animation.restart()
        else animation.stop()
    }
    onWantedChanged: follow()
    onWindowActiveChanged: follow()
    Component.onCompleted: follow()
}
