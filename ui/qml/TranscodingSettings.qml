import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// How videos the Apple TV can't decode are converted: quality, software decoding, cache and ffmpeg.
ColumnLayout {
    id: tab
    required property SettingsViewModel settings
    spacing: 14

    FormSection {
        RowLayout {
            Layout.fillWidth: true
            Label { text: "Quality"; Layout.fillWidth: true; Accessible.ignored: true }
            Row {
                id: quality
                objectName: "quality"
                spacing: -1
                Accessible.role: Accessible.RadioButton
                Accessible.name: "Quality"
                Repeater {
                    model: tab.settings.qualityCaptions
                    VButton {
                        required property string modelData
                        required property int index
                        objectName: "quality-" + modelData
                        text: modelData
                        checkable: true
                        checked: tab.settings.qualityIndex === index
                        highlighted: checked
                        Accessible.role: Accessible.RadioButton
                        Accessible.checkable: true
                        Accessible.checked: checked
                        onClicked: tab.settings.qualityIndex = index
                    }
                }
            }
        }
        Caption {
            objectName: "qualityExplanation"
            text: tab.settings.qualityExplanation
        }
    }

    FormSection {
        header: "Decoding"
        VSwitch {
            objectName: "softwareDecode"
            Layout.fillWidth: true
            text: tab.settings.decodeTitle
            checked: tab.settings.allowSoftwareDecode
            onToggled: tab.settings.allowSoftwareDecode = checked
        }
        Caption { text: tab.settings.decodeExplanation }
    }

    FormSection {
        header: "Cache"
        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "cacheLabel"
                text: tab.settings.cacheLabel
                Layout.fillWidth: true
                Accessible.ignored: true
            }
            SpinBox {
                objectName: "cacheStepper"
                from: 2
                to: 500
                stepSize: 2
                value: tab.settings.cacheGB
                editable: false
                onValueModified: tab.settings.stepCache(value > tab.settings.cacheGB)
                Accessible.role: Accessible.SpinBox
                Accessible.name: tab.settings.cacheLabel
                Accessible.onIncreaseAction: tab.settings.stepCache(true)
                Accessible.onDecreaseAction: tab.settings.stepCache(false)
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Label { text: "In use"; Layout.fillWidth: true; Accessible.ignored: true }
            Text {
                objectName: "cacheInUse"
                text: tab.settings.cacheInUse
                color: SystemColors.secondaryText
                font.pixelSize: Theme.body
                Accessible.role: Accessible.StaticText
                Accessible.name: "Cache in use: " + text
            }
        }
    }

    FormSection {
        header: "ffmpeg"
        RowLayout {
            Layout.fillWidth: true
            Label { text: "In use"; Accessible.ignored: true }
            Item { Layout.fillWidth: true }
            TextEdit {
                objectName: "tools"
                Layout.maximumWidth: 380
                text: tab.settings.toolsText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                horizontalAlignment: TextEdit.AlignRight
                font.pixelSize: Theme.body
                color: tab.settings.toolsFound ? SystemColors.secondaryText : Theme.warning
                Accessible.role: Accessible.StaticText
                Accessible.name: "ffmpeg in use: " + text
            }
        }
        RowLayout {
            VButton {
                objectName: "chooseFolder"
                text: "Choose Folder…"
                onClicked: tab.settings.chooseFFmpegFolder()
            }
            VButton {
                objectName: "useDefault"
                visible: tab.settings.useDefaultShown
                text: "Use Default"
                onClicked: tab.settings.useDefaultFFmpeg()
            }
        }
        Caption { text: tab.settings.ffmpegNote }
    }
}
