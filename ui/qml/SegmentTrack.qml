import QtQuick
import Velmora

// The frame a segmented row's choices sit in.
Rectangle {
    radius: 7
    color: Qt.rgba(0.5, 0.5, 0.5, SystemColors.dark ? 0.16 : 0.09)
    border.width: 1
    border.color: SystemColors.mid
}
