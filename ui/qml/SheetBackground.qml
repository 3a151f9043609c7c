import QtQuick
import Velmora

// The panel of a sheet or alert over the window: rounded, hairline-edged, lifted off
// the page by a soft shadow. Without the shadow a sheet in the dark theme is the
// page's own colour and melts into the cards under it.
Item {
    id: panel
    property real radius: 12
    property real edgeAlpha: 0.15
    Accessible.ignored: true

    SoftShadow {
        anchors.fill: parent
        radius: panel.radius
        color: Qt.rgba(0, 0, 0, SystemColors.dark ? 0.6 : 0.25)
        offsetY: 8
        blur: 18
    }
    Rectangle {
        anchors.fill: parent
        radius: panel.radius
        color: SystemColors.window
        border.width: 1
        border.color: Qt.rgba(SystemColors.text.r, SystemColors.text.g, SystemColors.text.b, panel.edgeAlpha)
    }
}
