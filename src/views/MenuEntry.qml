import QtQuick
import QtQuick.Templates as T

// One entry of the window's menus (the brand's, the export button's): its text, and at the right
// the shortcut that does the same (the window's own Shortcut objects handle the keys).
T.MenuItem {
    id: item
    property string hint
    implicitWidth: 210
    implicitHeight: 30
    leftPadding: 12
    rightPadding: 12
    contentItem: Item {
        Text {
            textFormat: Text.PlainText
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: item.text
            color: !item.enabled ? Theme.muted : item.highlighted ? Theme.ink : Theme.white
            font.pixelSize: Theme.textBody
        }
        Text {
            textFormat: Text.PlainText
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: item.hint
            color: item.highlighted ? Theme.ink : Theme.muted
            font.pixelSize: Theme.textSmall
        }
    }
    background: Rectangle {
        radius: Theme.radiusTip
        color: item.highlighted ? Theme.yellow : Theme.clear
    }
}
