import QtQuick
import QtQuick.Templates as T

// A plain text field: no frame, the placeholder in muted grey, a yellow caret and selection.
T.TextField {
    id: field
    implicitHeight: 28
    implicitWidth: 200
    leftPadding: 0
    rightPadding: 0
    verticalAlignment: TextInput.AlignVCenter
    color: LumoPalette.white
    selectionColor: Colors.selection
    selectedTextColor: LumoPalette.white
    placeholderTextColor: Colors.muted
    selectByMouse: true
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
        visible: field.text.length === 0 && field.preeditText.length === 0
        elide: Text.ElideRight
    }

    Keys.onEscapePressed: focus = false
    Keys.onReturnPressed: event => { focus = false; event.accepted = false }
    background: Item {}
}
