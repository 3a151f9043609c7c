import QtQuick
import Velmora

// What this computer can do for one codec: a check mark when it can, a minus when not.
TintedBadge {
    property string name
    property bool available
    text: name
    systemImage: available ? "checkmark" : "minus"
    tintName: available ? "success" : "secondary"
}
