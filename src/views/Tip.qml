import QtQuick
import QtQuick.Templates as T

// A tooltip in the window's dark style.
T.ToolTip {
    id: tip
    delay: 500
    timeout: -1
    x: (parent ? (parent.width - width) / 2 : 0)
    y: (parent ? parent.height + 4 : 0)
    margins: 6
    padding: 6
    leftPadding: 8
    rightPadding: 8
    implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent
    contentItem: Text {
        textFormat: Text.PlainText
        text: tip.text
        color: Theme.white
        font.pixelSize: Theme.textSmall
    }
    background: Rectangle {
        color: Theme.sheet
        border.color: Theme.hairline
        radius: Theme.radiusTip
    }
}
