import QtQuick
import QtQuick.Templates as T

// A pop-up picker: shows the chosen option's text and offers all of them in a menu.
// `model` is a list of texts; `currentIndex` the chosen one; `activated(index)` a user's choice.
T.ComboBox {
    id: picker
    implicitWidth: 84
    implicitHeight: Theme.controlHeight
    focusPolicy: Qt.NoFocus
    font.pixelSize: Theme.textBody
    leftPadding: Theme.controlPadding
    rightPadding: 22
    opacity: enabled ? 1 : Theme.opacityDisabled

    delegate: T.ItemDelegate {
        id: item
        required property var modelData
        required property int index
        width: ListView.view ? ListView.view.width : implicitWidth
        implicitHeight: Theme.controlHeight
        leftPadding: Theme.controlPadding
        rightPadding: Theme.controlPadding
        highlighted: picker.highlightedIndex === index
        contentItem: Text {
            textFormat: Text.PlainText
            text: item.modelData
            color: item.highlighted ? Theme.ink : Theme.white
            font: picker.font
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: Theme.radiusCell
            color: item.highlighted ? Theme.yellow : Theme.clear
        }
    }

    indicator: Text {
        textFormat: Text.PlainText
        x: picker.width - width - 8
        y: (picker.height - height) / 2
        text: "▾"
        color: Theme.muted
        font.pixelSize: Theme.textIndicator
    }

    contentItem: Text {
        textFormat: Text.PlainText
        text: picker.displayText
        color: Theme.white
        font: picker.font
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: Theme.radiusField
        color: picker.pressed ? Theme.segment : Theme.field
        border.color: Theme.hairline
        border.width: Theme.hairlineWidth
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
            color: Theme.sheet
            border.color: Theme.hairline
            radius: Theme.radiusButton
        }
    }
}
