import QtQuick
import QtQuick.Controls
import Velmora

// A badge tinted by name ("secondary", "accent", "success", "warning", "failure"), with an
// optional tooltip.
Badge {
    id: badge
    property string tintName: "secondary"
    property string tooltip
    tint: tintName === "accent" ? Theme.accent
        : tintName === "success" ? Theme.success
        : tintName === "warning" ? Theme.warning
        : tintName === "failure" ? Theme.failure
        : SystemColors.secondaryText
    Accessible.description: tooltip
    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && badge.tooltip !== ""
    ToolTip.text: badge.tooltip
    ToolTip.delay: 500
}
