import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// One recent item: a click plays it again on the chosen Apple TV.
AbstractButton {
    id: tile
    required property string key
    required property string title
    required property bool link
    required property string date
    required property string thumbnail
    property RecentsViewModel recents
    objectName: "recent-" + title
    readonly property bool hovering: hovered
    // The symbol over the picture, as a property for the tests: "play.circle.fill" while hovered.
    readonly property string shownSymbol: hovering ? "play.circle.fill" : (link ? "dot.radiowaves.left.and.right" : "")
    hoverEnabled: true
    enabled: recents !== null && recents.enabled
    opacity: enabled ? 1 : 0.5
    implicitHeight: column.implicitHeight
    ToolTip.visible: hovered
    ToolTip.text: recents ? recents.tooltip : ""
    ToolTip.delay: 600
    Accessible.role: Accessible.Button
    Accessible.name: title + ", " + date
    Accessible.description: recents ? recents.tooltip : ""
    Accessible.onPressAction: if (enabled) clicked()
    onClicked: recents.play(key)

    contentItem: ColumnLayout {
        id: column
        spacing: 8
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: width * 9 / 16
            radius: 10
            gradient: Theme.brandGradient
            clip: true
            Image {
                anchors.fill: parent
                visible: tile.thumbnail !== ""
                source: tile.thumbnail
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                Accessible.ignored: true
            }
            SymbolIcon {
                anchors.centerIn: parent
                visible: tile.link && !tile.hovering
                symbol: "dot.radiowaves.left.and.right"
                size: 26
                color: Qt.rgba(1, 1, 1, 0.35)
            }
            SymbolIcon {
                anchors.centerIn: parent
                symbol: "play.circle.fill"
                size: 34
                color: "white"
                opacity: tile.hovering ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
            }
        }
        Text {
            Layout.fillWidth: true
            text: tile.title
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: Theme.callout
            font.weight: Font.Medium
            color: SystemColors.text
            Accessible.ignored: true
        }
        Text {
            Layout.fillWidth: true
            text: tile.date
            font.pixelSize: Theme.caption
            color: SystemColors.secondaryText
            Accessible.ignored: true
        }
    }
}
