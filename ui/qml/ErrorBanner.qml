import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// The last send failed: its sentence in full, selectable, and "OK".
CardBackground {
    id: banner
    objectName: "errorBanner"
    property string message
    signal dismiss()
    padding: 14
    implicitHeight: row.implicitHeight + 2 * padding

    RowLayout {
        id: row
        width: parent.width
        spacing: 12
        SymbolIcon {
            Layout.alignment: Qt.AlignTop
            symbol: "exclamationmark.triangle.fill"
            size: 16
            color: Theme.warning
        }
        TextEdit {
            objectName: "errorText"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            text: banner.message
            font.pixelSize: Theme.callout
            color: SystemColors.text
            selectionColor: SystemColors.highlight
            selectedTextColor: SystemColors.highlightedText
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        VButton {
            objectName: "errorOK"
            Layout.alignment: Qt.AlignTop
            text: "OK"
            flat: true
            onClicked: banner.dismiss()
        }
    }
}
