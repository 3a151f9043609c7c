import QtQuick
import QtQuick.Controls

// A push button that a screen reader can press too.
Button {
    Accessible.role: Accessible.Button
    Accessible.name: text
    // Fusion's 4 px put the text against the frame.
    horizontalPadding: 10
    // Plainly dimmed when disabled, whatever the desktop palette says.
    opacity: enabled ? 1 : 0.45
    Accessible.onPressAction: if (enabled) clicked()
}
