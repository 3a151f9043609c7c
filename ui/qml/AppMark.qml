import QtQuick
import Velmora

// The application's mark: a bolt glowing on the brand gradient, in a rounded square.
Item {
    id: mark
    property real size: 30
    readonly property var metrics: ThemeValues.appMark(size)
    width: size
    height: size
    Accessible.role: Accessible.Graphic
    Accessible.name: "Velmora Companion"

    Rectangle {
        anchors.fill: parent
        radius: mark.metrics.cornerRadius
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.navy }
            GradientStop { position: 1; color: Theme.ink }
        }
    }
    Rectangle {  // the glow
        anchors.centerIn: parent
        width: mark.metrics.boltSize + 2 * mark.metrics.glowRadius
        height: width
        radius: width / 2
        color: Qt.rgba(Theme.accentLight.r, Theme.accentLight.g, Theme.accentLight.b, 0.22)
    }
    SymbolIcon {
        anchors.centerIn: parent
        symbol: "bolt.fill"
        size: mark.metrics.boltSize
        color: Theme.accentLight
    }
    Rectangle {
        anchors.fill: parent
        radius: mark.metrics.cornerRadius
        color: "transparent"
        border.width: 0.5
        border.color: Qt.rgba(Theme.accentLight.r, Theme.accentLight.g, Theme.accentLight.b, 0.35)
    }
}
