pragma Singleton
import QtQuick

// Every colour the views use: the four view colours derived from the palette (LumoPalette), and
// the fixed fills, tints and overlays. No view writes a colour of its own.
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

    readonly property color clear: "transparent"
    readonly property color picture: "black"                          // behind the picture
    readonly property color selection: Qt.rgba(230 / 255, 227 / 255, 154 / 255, 0.45) // text
    readonly property color focusBorder: Qt.rgba(230 / 255, 227 / 255, 154 / 255, 0.7)
    readonly property color destructive: "#ff6b5e"                    // a destructive choice
    readonly property color alertShade: Qt.rgba(0, 0, 0, 0.35)        // under an alert
    readonly property color sheetShade: Qt.rgba(0, 0, 0, 0.45)        // under a sheet
    readonly property color track: Qt.rgba(1, 1, 1, 0.18)             // the slider's track
    readonly property color scrollBar: Qt.rgba(1, 1, 1, 0.28)
    readonly property color scrollBarPressed: Qt.rgba(1, 1, 1, 0.45)
    readonly property color windowButton: Qt.rgba(1, 1, 1, 0.17)
    readonly property color windowButtonHovered: Qt.rgba(1, 1, 1, 0.3)
    readonly property color windowButtonPressed: Qt.rgba(1, 1, 1, 0.42)
    readonly property color boxFill: Qt.rgba(1, 1, 1, 0.08)           // an unticked check box
    readonly property color boxBorder: Qt.rgba(1, 1, 1, 0.3)
    readonly property color inputFill: Qt.rgba(1, 1, 1, 0.05)         // the sheet's fields
    readonly property color inputBorder: Qt.rgba(1, 1, 1, 0.2)
    readonly property color editorFill: Qt.rgba(1, 1, 1, 0.07)        // the brief editor
}
