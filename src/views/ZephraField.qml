import QtQuick
import QtQuick.Templates as T

// A text field of the assistant's account form: the rounded-border style, in the dark
// appearance, the placeholder in muted grey, a yellow caret and selection.
T.TextField {
    id: field
    implicitWidth: 200
    implicitHeight: 32
    leftPadding: 10
    rightPadding: 10
    verticalAlignment: TextInput.AlignVCenter
    color: LumoPalette.white
    selectionColor: Colors.selection
    selectedTextColor: LumoPalette.white
    placeholderTextColor: Colors.muted
    selectByMouse: true
    font.pixelSize: 14
    opacity: enabled ? 1 : 0.5
    Accessible.name: placeholderText

    cursorDelegate: Rectangle {
        width: 1.5
        color: Colors.yellow
        visible: field.activeFocus && field.cursorVisible
    }

    Text {
        textFormat: Text.PlainText
        x: field.leftPadding
        width: field.width - field.leftPadding - field.rightPadding
        height: field.height
        verticalAlignment: Text.AlignVCenter
        text: field.placeholderText
        font: field.font
        color: field.placeholderTextColor
        visible: field.length === 0 && field.preeditText.length === 0
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: 6
        color: Colors.inputFill
        border.width: 1
        border.color: field.activeFocus ? Colors.focusBorder
                                        : Colors.inputBorder
    }
}
