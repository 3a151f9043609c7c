import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// How much the segment cache holds against its limit, and emptying it after a confirmation.
RowLayout {
    id: cacheFooter
    required property TranscodingViewModel transcoding
    spacing: 12
    // The confirmation, for tests: it lives in the window's overlay.
    readonly property alias dialog: confirm
    readonly property alias confirmButton: clearButton

    Item { implicitWidth: 0 }
    SymbolIcon { symbol: "internaldrive"; size: 15; color: SystemColors.secondaryText }
    Text {
        objectName: "cacheText"
        text: cacheFooter.transcoding.cacheText
        font.pixelSize: Theme.callout
        color: SystemColors.secondaryText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Item { Layout.fillWidth: true }
    VButton {
        objectName: "clearCache"
        text: cacheFooter.transcoding.texts.clearCache
        enabled: cacheFooter.transcoding.clearEnabled
        onClicked: cacheFooter.transcoding.confirming = true
    }
    Item { implicitWidth: 0 }

    Dialog {
        id: confirm
        objectName: "clearCacheDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 400
        modal: true
        background: SheetBackground {}
        Overlay.modal: ModalDim {}
        // Follows the view model's flag both ways; a binding on visible would break at the first close.
        Component.onCompleted: if (cacheFooter.transcoding.confirming) open()
        onClosed: cacheFooter.transcoding.confirming = false
        Connections {
            target: cacheFooter.transcoding
            function onConfirmingChanged() {
                if (cacheFooter.transcoding.confirming) confirm.open()
                else confirm.close()
            }
        }
        title: cacheFooter.transcoding.texts.confirmTitle
        Text {
            width: parent.width
            text: cacheFooter.transcoding.texts.confirmMessage
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.callout
            color: SystemColors.text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        padding: 16
        bottomPadding: 4
        // Cancel, then the destructive button, at the trailing edge.
        header: Text {
            text: confirm.title
            leftPadding: 16
            rightPadding: 16
            topPadding: 14
            font.pixelSize: Theme.headline
            font.bold: true
            wrapMode: Text.WordWrap
            color: SystemColors.text
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        footer: RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true; implicitHeight: 44 }
            VButton {
                objectName: "clearCacheCancel"
                text: cacheFooter.transcoding.texts.cancel
                onClicked: confirm.close()
            }
            VButton {
                id: clearButton
                objectName: "clearCacheConfirm"
                text: cacheFooter.transcoding.texts.confirmButton
                palette.button: Qt.darker(Theme.failure, 1.2)
                palette.buttonText: "white"
                onClicked: cacheFooter.transcoding.clearCache()
            }
            Item { implicitWidth: 8 }
        }
    }
}
