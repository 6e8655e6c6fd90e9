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
    opacity: !enabled ? Theme.opacityDisabled : (down ? Theme.opacityPressed : 1)
    Accessible.name: text

    contentItem: Text {
        textFormat: Text.PlainText
        id: label
        text: link.text
        color: link.hovered ? Theme.white : Theme.muted
        font.pixelSize: Theme.textBody
        verticalAlignment: Text.AlignVCenter
    }
    background: Item {}
}
