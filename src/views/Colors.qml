pragma Singleton
import QtQuick

// The colours the views use, derived from the palette, and the few fixed fills.
QtObject {
    readonly property color yellow: LumoPalette.yellow
    readonly property color ink: LumoPalette.black
    readonly property color muted: Qt.rgba(0.65, 0.65, 0.65, 1)
    readonly property color hairline: Qt.rgba(1, 1, 1, 0.11)

    readonly property color buttonFill: Qt.rgba(1, 1, 1, 0.085)   // dark buttons
    readonly property color listFill: Qt.rgba(1, 1, 1, 0.021)     // the list panel
    readonly property color overlay: Qt.rgba(0, 0, 0, 0.74)       // the busy overlay
    readonly property color selectedRow: Qt.rgba(230 / 255, 227 / 255, 154 / 255, 0.08)
    readonly property color field: Qt.rgba(1, 1, 1, 0.06)          // pickers, segments
    readonly property color segment: Qt.rgba(1, 1, 1, 0.2)         // the chosen segment
    readonly property color sheet: Qt.rgba(28 / 255, 28 / 255, 28 / 255, 1) // alerts, menus
}
