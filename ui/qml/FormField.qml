import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// One labelled text row of a sheet's form. `value` is the model's; typing reports
// `edited` and never writes `value` back, so the model's echo of the user's own text
// leaves the cursor alone. A value the model changed itself (an absorbed address, a
// reset) replaces the text with the cursor at its end.
RowLayout {
    id: row
    property string label
    property string prompt
    property string value
    property bool secret: false
    property alias field: input
    signal edited(string text)
    Layout.fillWidth: true
    spacing: 12

    Label {
        text: row.label
        Layout.preferredWidth: 130
        elide: Text.ElideRight
        color: SystemColors.text
        Accessible.ignored: true
    }
    TextField {
        id: input
        objectName: row.objectName + "Field"
        Layout.fillWidth: true
        placeholderText: row.prompt
        placeholderTextColor: SystemColors.secondaryText
        echoMode: row.secret ? TextInput.Password : TextInput.Normal
        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | (row.secret ? Qt.ImhSensitiveData : 0)
        selectByMouse: true
        Component.onCompleted: text = row.value
        onTextEdited: row.edited(text)
        Accessible.role: Accessible.EditableText
        Accessible.name: row.label
        Accessible.description: row.prompt
    }
    onValueChanged: if (input.text !== value) { input.text = value; input.cursorPosition = input.length }
}
