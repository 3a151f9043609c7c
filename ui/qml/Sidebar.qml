import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// The sections, under the app mark, above the server's footer. One section is always
// chosen: a click below the rows changes nothing.
Rectangle {
    id: sidebar
    required property MainViewModel main
    color: Qt.darker(SystemColors.window, SystemColors.dark ? 1.25 : 1.04)
    Accessible.role: Accessible.Pane
    Accessible.name: "Sections"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 14
            Layout.bottomMargin: 12
            spacing: 10
            AppMark { size: 30 }
            ColumnLayout {
                spacing: 1
                Text {
                    text: "Velmora"
                    font.pixelSize: Theme.headline
                    font.bold: true
                    color: SystemColors.text
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    text: "Companion"
                    font.pixelSize: Theme.caption
                    color: SystemColors.secondaryText
                    Accessible.ignored: true
                }
            }
            Item { Layout.fillWidth: true }
        }

        ListView {
            id: list
            objectName: "sections"
            Layout.fillWidth: true
            Layout.fillHeight: true
            model: sidebar.main.rows
            interactive: false
            keyNavigationEnabled: true
            focus: true
            currentIndex: {
                for (let i = 0; i < sidebar.main.rows.length; ++i) {
                    if (sidebar.main.rows[i].raw === sidebar.main.section) return i
                }
                return 0
            }
            Accessible.role: Accessible.List
            Accessible.name: "Sections"
            Keys.onUpPressed: if (currentIndex > 0) sidebar.main.section = sidebar.main.rows[currentIndex - 1].raw
            Keys.onDownPressed: if (currentIndex < count - 1) sidebar.main.section = sidebar.main.rows[currentIndex + 1].raw

            delegate: ItemDelegate {
                id: row
                required property var modelData
                required property int index
                objectName: "section-" + modelData.raw
                width: ListView.view.width - 16
                x: 8
                height: 32
                highlighted: ListView.isCurrentItem
                Accessible.role: Accessible.ListItem
                Accessible.name: modelData.badge > 0 ? modelData.title + ", " + modelData.badge : modelData.title
                Accessible.selected: highlighted
                Accessible.onPressAction: sidebar.main.section = modelData.raw
                onClicked: sidebar.main.section = modelData.raw
                background: Rectangle {
                    radius: 6
                    color: row.highlighted ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b,
                                                     SystemColors.dark ? 0.35 : 0.18)
                                           : (row.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.12) : "transparent")
                }
                contentItem: RowLayout {
                    spacing: 8
                    SymbolIcon {
                        symbol: row.modelData.symbol
                        size: 15
                        color: Theme.accent
                    }
                    Text {
                        Layout.fillWidth: true
                        text: row.modelData.title
                        font.pixelSize: Theme.body
                        color: SystemColors.text
                        elide: Text.ElideRight
                        Accessible.ignored: true
                    }
                    Badge {
                        objectName: "badge-" + row.modelData.raw
                        visible: row.modelData.badge > 0
                        text: String(row.modelData.badge)
                        tint: SystemColors.secondaryText
                    }
                }
            }
        }

        ServerStatusFooter {
            Layout.fillWidth: true
            Layout.margins: 12
            main: sidebar.main
        }
    }
}
