import QtQuick
import QtQuick.Controls

// A switch with its label on the left, as settings forms show them; a screen reader can press it.
Switch {
    id: control
    LayoutMirroring.enabled: true
    // Its label lines up with the form's other labels, its knob with the buttons' right edge.
    horizontalPadding: 0
    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    // Plainly dimmed when disabled, whatever the desktop palette says.
    opacity: enabled ? 1 : 0.45
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onPressAction: if (enabled) { toggle(); toggled() }
    Accessible.onToggleAction: if (enabled) { toggle(); toggled() }
}
