import QtQuick

// The shadow under a rounded card, fading out over `blur` points past its edges: rings of
// the color laid over each other, strongest under the card, without an effects module.
// Fill the card with it and put it first, under the card's own background.
Item {
    id: shadow
    // At the card's edge; the alpha is the shadow's strength.
    property color color: Qt.rgba(0, 0, 0, 0.1)
    property real radius: 12
    property real offsetY: 4
    property int blur: 8
    Accessible.ignored: true

    Repeater {
        model: Math.max(1, shadow.blur)
        Rectangle {
            required property int index
            readonly property int spread: index + 1 - Math.ceil(shadow.blur / 2)
            x: -spread
            y: shadow.offsetY - spread
            width: shadow.width + 2 * spread
            height: shadow.height + 2 * spread
            radius: Math.max(0, shadow.radius + spread)
            color: Qt.rgba(shadow.color.r, shadow.color.g, shadow.color.b,
                           1 - Math.pow(1 - shadow.color.a, 1 / Math.max(1, shadow.blur)))
        }
    }
}
