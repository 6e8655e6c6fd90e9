import QtQuick
import QtQuick.Templates as T

// A pop-up picker: shows the chosen option's text and offers all of them in a menu.
// `model` is a list of texts; `currentIndex` the chosen one; `activated(index)` a user's choice.
T.ComboBox {
    id: picker
    implicitWidth: 84
    implicitHeight: 26
    focusPolicy: Qt.NoFocus
    font.pixelSize: 13
    leftPadding: 10
    rightPadding: 22
    opacity: enabled ? 1 : 0.38

    delegate: T.ItemDelegate {
        id: item
        required property var modelData
        required property int index
        width: ListView.view ? ListView.view.width : implicitWidth
        implicitHeight: 26
        leftPadding: 10
        rightPadding: 10
        highlighted: picker.highlightedIndex === index
        contentItem: Text {
            textFormat: Text.PlainText
            text: item.modelData
            color: item.highlighted ? Colors.ink : LumoPalette.white
            font: picker.font
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 4
            color: item.highlighted ? Colors.yellow : Colors.clear
        }
    }

    indicator: Text {
        textFormat: Text.PlainText
        x: picker.width - width - 8
        y: (picker.height - height) / 2
        text: "▾"
        color: Colors.muted
        font.pixelSize: 11
    }

    contentItem: Text {
        textFormat: Text.PlainText
        text: picker.displayText
        color: LumoPalette.white
        font: picker.font
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: 6
        color: picker.pressed ? Colors.segment : Colors.field
        border.color: Colors.hairline
        border.width: 1
    }

    popup: T.Popup {
        y: picker.height + 2
        width: Math.max(picker.width, 100)
        implicitHeight: contentItem.implicitHeight + 8
        padding: 4
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: picker.popup.visible ? picker.delegateModel : null
            currentIndex: picker.highlightedIndex
        }
        background: Rectangle {
            color: Colors.sheet
            border.color: Colors.hairline
            radius: 7
        }
    }
}
