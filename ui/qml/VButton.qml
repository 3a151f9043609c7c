import QtQuick
import QtQuick.Controls

// A push button that a screen reader can press too.
Button {
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (enabled) clicked()
}
