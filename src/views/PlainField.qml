import QtQuick
import QtQuick.Templates as T

// The one text field of the window: the placeholder in muted grey, a yellow caret and selection.
// Plain (no frame; the header's movie name, the caption) unless `boxed`: the rounded-border style
// of the assistant's account form. A plain field lets go of the keys on Escape and Return (the
// window's keys work again); a boxed one leaves both to its sheet (close, send).
T.TextField {
    id: field
    property bool boxed: false

    implicitHeight: boxed ? Theme.boxedFieldHeight : Theme.fieldHeight
    implicitWidth: 200
    leftPadding: boxed ? Theme.controlPadding : 0
    rightPadding: boxed ? Theme.controlPadding : 0
    verticalAlignment: TextInput.AlignVCenter
    color: Theme.white
    selectionColor: Theme.selection
    selectedTextColor: Theme.white
    placeholderTextColor: Theme.muted
    selectByMouse: true
    opacity: boxed && !enabled ? Theme.opacityFieldDisabled : 1
    Accessible.name: placeholderText

    cursorDelegate: Rectangle {
        width: Theme.caretWidth
        color: Theme.yellow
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

    Keys.onEscapePressed: event => {
        if (boxed)
            event.accepted = false
        else
            focus = false
    }
    Keys.onReturnPressed: event => {
        if (!boxed)
            focus = false
        event.accepted = false
    }

    background: Rectangle {
        visible: field.boxed
        radius: Theme.radiusField
        color: Theme.inputFill
        border.width: Theme.hairlineWidth
        border.color: field.activeFocus ? Theme.focusBorder : Theme.inputBorder
    }
}
