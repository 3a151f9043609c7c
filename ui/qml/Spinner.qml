import QtQuick
import Velmora

// A small turning arrow while something loads or saves; Fusion's busy indicator is a
// dot at this size.
SymbolIcon {
    id: spinner
    property bool running: visible
    property string label: "Loading"
    symbol: "arrow.clockwise"
    size: 14
    color: SystemColors.secondaryText
    Accessible.ignored: false
    Accessible.role: Accessible.Animation
    Accessible.name: label
    RotationAnimator on rotation {
        running: spinner.running
        from: 0
        to: 360
        duration: 1000
        loops: Animation.Infinite
    }
}
