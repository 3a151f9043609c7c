import QtQuick
import Velmora

// The segments of a transcode on one 8-point bar: one gradient shape per run of ready
// segments, a dot on the segment being encoded and a bar at the playhead, drawn in one pass.
Canvas {
    id: map
    property int slots: 0
    property var ready: []        // segment numbers, ascending
    property var playhead: undefined
    property var encoding: undefined
    implicitHeight: 8
    height: 8
    Accessible.role: Accessible.ProgressBar
    Accessible.name: ThemeValues.segmentMapLabel(ready.length, slots)

    onSlotsChanged: requestPaint()
    onReadyChanged: requestPaint()
    onPlayheadChanged: requestPaint()
    onEncodingChanged: requestPaint()
    onWidthChanged: requestPaint()
    Connections {
        target: SystemColors
        function onChanged() { map.requestPaint() }
    }

    onPaint: {
        const context = getContext("2d")
        context.reset()
        const h = height
        const primary = SystemColors.text
        context.beginPath()
        context.roundedRect(0, 0, width, h, h / 2, h / 2)
        context.fillStyle = Qt.rgba(primary.r, primary.g, primary.b, 0.08)
        context.fill()
        context.clip()
        const geometry = ThemeValues.segmentGeometry(width, slots, ready, playhead, encoding)
        for (const run of geometry.runs) {
            const gradient = context.createLinearGradient(run.x, 0, run.x + run.width, 0)
            gradient.addColorStop(0, Theme.accent)
            gradient.addColorStop(1, Theme.accentLight)
            context.fillStyle = gradient
            context.fillRect(run.x, 0, run.width, h)
        }
        if (geometry.encodingCentre !== undefined) {
            context.beginPath()
            context.arc(geometry.encodingCentre, h / 2, 3, 0, 2 * Math.PI)
            context.fillStyle = Theme.accentLight
            context.fill()
        }
        if (geometry.playheadX !== undefined) {
            context.fillStyle = primary
            context.fillRect(geometry.playheadX, 0, 2, h)
        }
    }
}
