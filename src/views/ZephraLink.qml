import QtQuick
import QtQuick.Templates as T

// A plain, borderless button of the assistant's sheet: its text in muted grey.
T.AbstractButton {
    id: link
    implicitWidth: label.implicitWidth + leftPadding + rightPadding
    implicitHeight: 28
    leftPadding: 0
    rightPadding: 0
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    opacity: !enabled ? 0.38 : (down ? 0.7 : 1)
    Accessible.name: text

    contentItem: Text {
        textFormat: Text.PlainText
        id: label
        text: link.text
        color: link.hovered ? LumoPalette.white : Colors.muted
        font.pixelSize: 13
        verticalAlignment: Text.AlignVCenter
    }
    background: Item {}
}
