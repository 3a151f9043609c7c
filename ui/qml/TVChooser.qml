import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// The Apple TV the Locations screen is for: a menu of the known TVs, or a searching line.
RowLayout {
    id: chooser
    required property LocationsViewModel locations
    spacing: 10

    SymbolIcon { symbol: "appletv"; size: 18; color: SystemColors.secondaryText }
    Text {
        objectName: "lookingForTVs"
        visible: chooser.locations.chooserLooking
        text: "Looking for Apple TVs…"
        font.pixelSize: Theme.body
        color: SystemColors.secondaryText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Spinner { objectName: "lookingSpinner"; visible: chooser.locations.chooserSpinner; label: "Searching" }
    ComboBox {
        id: picker
        objectName: "tvChooser"
        visible: !chooser.locations.chooserLooking
        model: chooser.locations.chooserItems
        textRole: "name"
        valueRole: "id"
        currentIndex: chooser.locations.chooserIndex
        implicitContentWidthPolicy: ComboBox.WidestText
        onActivated: (index) => {
            chooser.locations.choose(model[index].id)
            currentIndex = Qt.binding(() => chooser.locations.chooserIndex)
        }
        Accessible.role: Accessible.ComboBox
        Accessible.name: "Apple TV"
        contentItem: Text {
            leftPadding: 8
            rightPadding: 8
            text: picker.displayText
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            font.pixelSize: Theme.body
            color: SystemColors.text
            Accessible.ignored: true
        }
    }
    Item { Layout.fillWidth: true }
}
