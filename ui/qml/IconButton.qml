import QtQuick
import QtQuick.Controls
import Velmora

// A borderless button showing a symbol, named for screen readers and explained by a tooltip.
ToolButton {
    id: button
    property string symbol
    property string tooltip
    property color tint: SystemColors.text
    property int symbolSize: 15
    display: text !== "" ? AbstractButton.TextBesideIcon : AbstractButton.IconOnly
    icon.source: Symbols.url(symbol)
    icon.width: symbolSize
    icon.height: symbolSize
    icon.color: tint
    font.pixelSize: Theme.callout
    opacity: enabled ? 1 : 0.4
    Accessible.role: Accessible.Button
    Accessible.name: text !== "" ? text : tooltip
    Accessible.description: tooltip
    Accessible.onPressAction: if (enabled) clicked()
    ToolTip.visible: hovered && tooltip !== ""
    ToolTip.text: tooltip
    ToolTip.delay: 500
}
