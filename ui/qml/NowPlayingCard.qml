import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Velmora

// What the Apple TV plays now: the thumbnail, the TV, the route, the title, the scrubber and
// the transport. Always drawn dark, whatever the window's appearance.
Item {
    id: root
    objectName: "nowPlaying"
    property NowPlayingViewModel card
    implicitHeight: row.implicitHeight + 40
    Accessible.role: Accessible.Grouping
    Accessible.name: card ? "Now playing: " + card.title : ""

    SoftShadow {
        anchors.fill: parent
        radius: 22
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.3)
        offsetY: 8
        blur: 16
    }
    Rectangle {
        anchors.fill: parent
        radius: 22
        gradient: Theme.brandGradient
        border.width: 1
        border.color: Qt.rgba(Theme.accentLight.r, Theme.accentLight.g, Theme.accentLight.b, 0.25)
    }
    Shape {  // the accent glow from the top-trailing corner, inside the rounded card
        id: glow
        anchors.fill: parent
        ShapePath {
            strokeColor: "transparent"
            fillGradient: RadialGradient {
                centerX: glow.width; centerY: 0; centerRadius: 420
                focalX: glow.width; focalY: 0; focalRadius: 10
                GradientStop { position: 0; color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.35) }
                GradientStop { position: 1; color: "transparent" }
            }
            PathSvg {
                readonly property real w: glow.width
                readonly property real h: glow.height
                path: "M 22 0 H " + (w - 22) + " A 22 22 0 0 1 " + w + " 22 V " + (h - 22) + " A 22 22 0 0 1 "
                      + (w - 22) + " " + h + " H 22 A 22 22 0 0 1 0 " + (h - 22) + " V 22 A 22 22 0 0 1 22 0 Z"
            }
        }
    }
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 20
        spacing: 22
        Rectangle {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 228
            Layout.preferredHeight: 128
            radius: 12
            color: Qt.rgba(0, 0, 0, 0.35)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.12)
            clip: true
            Image {
                objectName: "thumbnail"
                anchors.fill: parent
                anchors.margins: 1
                visible: source != ""
                source: root.card ? root.card.thumbnail : ""
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                Accessible.ignored: true
            }
            SymbolIcon {
                objectName: "thumbnailPlaceholder"
                anchors.centerIn: parent
                visible: !root.card || root.card.thumbnail === ""
                symbol: "film"
                size: 34
                color: Qt.rgba(1, 1, 1, 0.3)
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 10
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                SymbolIcon { symbol: "appletv.fill"; size: 12; color: Theme.accentLight }
                Text {
                    objectName: "onTV"
                    text: root.card ? root.card.tvText : ""
                    font.pixelSize: Theme.caption
                    font.weight: Font.DemiBold
                    color: Theme.accentLight
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Item { Layout.fillWidth: true }
                Badge {
                    id: badge
                    objectName: "routeBadge"
                    text: root.card ? root.card.badgeText : ""
                    systemImage: root.card ? root.card.badgeSymbol : ""
                    tint: root.card && root.card.badgeSuccess ? Theme.success : Theme.accentLight
                    Accessible.description: root.card ? root.card.badgeTooltip : ""
                    HoverHandler { id: badgeHover }
                    ToolTip.visible: badgeHover.hovered && ToolTip.text !== ""
                    ToolTip.text: root.card ? root.card.badgeTooltip : ""
                    ToolTip.delay: 500
                }
            }
            Text {
                objectName: "nowPlayingTitle"
                Layout.fillWidth: true
                text: root.card ? root.card.title : ""
                font.pixelSize: 20
                font.bold: true
                color: "white"
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Scrubber {
                Layout.fillWidth: true
                card: root.card
            }
            Transport {
                card: root.card
            }
        }
    }
}
