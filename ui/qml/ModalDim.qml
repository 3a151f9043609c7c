import QtQuick
import Velmora

// The page under a modal sheet, dimmed enough that the sheet reads as the one thing
// to answer; the style's own dim hardly shows on a dark page.
Rectangle {
    color: Qt.rgba(0, 0, 0, SystemColors.dark ? 0.45 : 0.2)
    Accessible.ignored: true
}
