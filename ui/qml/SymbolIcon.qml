import QtQuick
import QtQuick.Controls.impl
import Velmora

// A symbol of ui/symbols.tsv, tinted. Decorative: the control or text beside it carries the name.
IconImage {
    property string symbol
    property int size: 16
    source: Symbols.url(symbol)
    sourceSize: Qt.size(size, size)
    width: size
    height: size
    color: SystemColors.text
    Accessible.ignored: true
}
