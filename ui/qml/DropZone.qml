import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Velmora

// The drop target: a dropped file or web link plays on the chosen Apple TV. Links keep the
// text they were dropped with, so the uri-list is read as text; its URLs only without it.
DropArea {
    id: area
    objectName: "dropZone"
    property DropZoneViewModel zone
    readonly property bool compact: zone ? zone.compact : false
    readonly property bool targeted: containsDrag
    implicitHeight: Math.max(column.implicitHeight + 2 * (compact ? 18 : 30), compact ? 130 : 240)
    Accessible.role: Accessible.Grouping
    Accessible.name: zone ? zone.headline : ""

    // What a drop hands over: its uri-list as text ("" without one) and its URLs. True when one plays.
    function dropTexts(uriList: string, urls: var): bool {
        return zone.drop(uriList, urls)
    }
    onDropped: (drop) => {
        const list = drop.formats.indexOf("text/uri-list") >= 0 ? drop.getDataAsString("text/uri-list") : ""
        const urls = []
        for (let i = 0; i < drop.urls.length; ++i) urls.push(drop.urls[i].toString())
        drop.accepted = dropTexts(list, urls)
    }

    Rectangle {
        anchors.fill: parent
        radius: 20
        color: area.targeted ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.08)
                             : Qt.rgba(SystemColors.text.r, SystemColors.text.g, SystemColors.text.b, 0.025)
        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.OutCubic } }
    }
    Shape {
        id: border
        anchors.fill: parent
        readonly property real inset: strokePath.strokeWidth / 2
        ShapePath {
            id: strokePath
            fillColor: "transparent"
            strokeColor: area.targeted ? Theme.accent
                                       : Qt.rgba(SystemColors.secondaryText.r, SystemColors.secondaryText.g,
                                                 SystemColors.secondaryText.b, 0.35)
            strokeWidth: area.targeted ? 2 : 1.5
            strokeStyle: ShapePath.DashLine
            // Dashes of 7 and gaps of 6 points, in units of the line width.
            dashPattern: [7 / strokeWidth, 6 / strokeWidth]
            capStyle: ShapePath.FlatCap
            joinStyle: ShapePath.MiterJoin
            miterLimit: 10
            PathSvg {
                readonly property real i: border.inset
                readonly property real w: border.width - 2 * i
                readonly property real h: border.height - 2 * i
                readonly property real r: Math.max(0, Math.min(20 - i, w / 2, h / 2))
                path: "M " + (i + r) + " " + i + " H " + (i + w - r) + " A " + r + " " + r + " 0 0 1 " + (i + w) + " "
                      + (i + r) + " V " + (i + h - r) + " A " + r + " " + r + " 0 0 1 " + (i + w - r) + " " + (i + h)
                      + " H " + (i + r) + " A " + r + " " + r + " 0 0 1 " + i + " " + (i + h - r) + " V " + (i + r)
                      + " A " + r + " " + r + " 0 0 1 " + (i + r) + " " + i + " Z"
            }
        }
    }
    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: parent.width - 2 * (area.compact ? 18 : 30)
        spacing: area.compact ? 8 : 14
        SymbolIcon {
            objectName: "dropSymbol"
            Layout.alignment: Qt.AlignHCenter
            symbol: area.targeted ? "arrow.down.circle.fill" : "arrow.down.circle"
            size: area.compact ? 26 : 40
            color: area.targeted ? Theme.accent : SystemColors.secondaryText
        }
        Text {
            objectName: "dropHeadline"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: area.zone ? area.zone.headline : ""
            font.pixelSize: area.compact ? Theme.callout : 17
            font.weight: Font.DemiBold
            color: SystemColors.text
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "dropExplanation"
            visible: !area.compact
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: area.zone ? area.zone.explanation : ""
            font.pixelSize: Theme.callout
            color: SystemColors.secondaryText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 10
            enabled: area.zone !== null && area.zone.buttonsEnabled
            VButton {
                objectName: "dropChoose"
                text: area.zone ? area.zone.choose : ""
                highlighted: true
                font.pixelSize: area.compact ? Theme.caption : Theme.body
                onClicked: area.zone.chooseVideo()
            }
            VButton {
                objectName: "dropLink"
                text: area.zone ? area.zone.link : ""
                icon.source: Symbols.url("link")
                icon.width: 14
                icon.height: 14
                font.pixelSize: area.compact ? Theme.caption : Theme.body
                onClicked: area.zone.openLinkWindow()
            }
        }
    }
}
