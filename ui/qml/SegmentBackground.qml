import QtQuick
import QtQuick.Controls
import Velmora

// One choice of a segmented row: the chosen one tinted with the accent and framed by it, as
// the sidebar marks its section, so that which one is chosen reads at a glance in either
// theme; a thicker frame while the keyboard is on a choice.
Rectangle {
    // The button it belongs to (a Button or a TabButton).
    required property Item control
    implicitHeight: 26
    radius: 5
    color: control.checked ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, SystemColors.dark ? 0.35 : 0.18)
                           : (control.hovered || control.down ? Qt.rgba(0.5, 0.5, 0.5, 0.14) : "transparent")
    border.width: control.visualFocus ? 2 : (control.checked ? 1 : 0)
    border.color: Theme.accent
}
