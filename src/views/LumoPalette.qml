pragma Singleton
import QtQuick

// The five colours of the brand, sRGB, opaque.
QtObject {
    readonly property color yellow: Qt.rgba(230 / 255, 227 / 255, 154 / 255, 1)
    readonly property color lightYellow: Qt.rgba(243 / 255, 241 / 255, 204 / 255, 1)
    readonly property color darkYellow: Qt.rgba(201 / 255, 197 / 255, 106 / 255, 1)
    readonly property color black: Qt.rgba(11 / 255, 11 / 255, 11 / 255, 1)
    readonly property color white: Qt.rgba(1, 1, 1, 1)
}
