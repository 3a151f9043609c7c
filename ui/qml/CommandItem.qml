import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// A menu command with its key shown at the trailing edge; the window's Shortcut takes the key.
MenuItem {
    id: item
    property string keys
    Accessible.role: Accessible.MenuItem
    Accessible.name: keys === "" ? text : text + ", " + keys
    Accessible.onPressAction: if (enabled) triggered()
    contentItem: RowLayout {
        spacing: 24
        Text {
            Layout.fillWidth: true
            text: item.text
            font: item.font
            color: item.highlighted ? SystemColors.highlightedText : SystemColors.text
            opacity: item.enabled ? 1 : 0.45
            Accessible.ignored: true
        }
        Text {
            visible: item.keys !== ""
            text: item.keys
            font: item.font
            color: item.highlighted ? SystemColors.highlightedText : SystemColors.secondaryText
            opacity: item.enabled ? 1 : 0.45
            Accessible.ignored: true
        }
    }
}
