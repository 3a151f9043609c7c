pragma Singleton
import QtQuick
import Velmora

// The one place that fixes the shared look: colours, the text styles' sizes and the
// component metrics. Screens name these and never restate them.
QtObject {
    readonly property color accent: ThemeValues.accent
    readonly property color accentLight: ThemeValues.accentLight
    readonly property color ink: ThemeValues.ink
    readonly property color navy: ThemeValues.navy
    readonly property color success: ThemeValues.success
    readonly property color warning: ThemeValues.warning
    readonly property color failure: ThemeValues.failure
    readonly property Gradient brandGradient: Gradient {
        orientation: Gradient.Vertical
        GradientStop { position: 0; color: ThemeValues.navy }
        GradientStop { position: 1; color: ThemeValues.ink }
    }

    // Text styles, in pixels.
    readonly property int title: 28
    readonly property int headline: 13
    readonly property int body: 13
    readonly property int callout: 12
    readonly property int caption: 11
    readonly property int caption2: 10

    readonly property int cardRadius: 16
}
