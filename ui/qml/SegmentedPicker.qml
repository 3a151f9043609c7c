import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// A labelled row of mutually exclusive choices; `picked` reports the index chosen.
RowLayout {
    id: picker
    property string label
    property var items: []
    property int index: 0
    signal picked(int index)
    // The choice's button (for tests).
    function button(at) { return choices.itemAt(at) }
    Layout.fillWidth: true
    spacing: 12
    Accessible.role: Accessible.PageTabList
    Accessible.name: label

    Label {
        visible: picker.label !== ""
        text: picker.label
        Layout.preferredWidth: 130
        color: SystemColors.text
        Accessible.ignored: true
    }
    SegmentTrack {
        implicitWidth: choiceRow.implicitWidth + 4
        implicitHeight: choiceRow.implicitHeight + 4
        Row {
            id: choiceRow
            x: 2
            y: 2
            spacing: 2
            Repeater {
                id: choices
                model: picker.items
                delegate: Button {
                    id: choice
                    required property string modelData
                    required property int index
                    text: modelData
                    background: SegmentBackground { control: choice }
                    checkable: true
                    checked: picker.index === index
                    horizontalPadding: 12
                    // The track stands as tall as the text fields of the form around it.
                    verticalPadding: 1
                    implicitHeight: 20
                    onClicked: { checked = Qt.binding(() => picker.index === index); picker.picked(index) }
                    Accessible.role: Accessible.PageTab
                    Accessible.name: text
                    Accessible.checkable: true
                    Accessible.checked: checked
                    Accessible.onPressAction: { picker.picked(index) }
                }
            }
        }
    }
    Item { Layout.fillWidth: true }
}
