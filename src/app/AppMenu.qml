import QtQuick
import QtQuick.Templates as T
import Lumo.Views

// The application menu, opened from the brand: the commands and quitting, each with its shortcut
// shown where it has one.
T.Menu {
    id: menu
    signal pick()
    signal exportMovie()
    signal exportEditList()
    // A version is on show: its edit can be exported.
    property bool versionShown: false
    signal quit()

    padding: 5
    implicitWidth: Theme.menuWidth
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding

    component Entry: T.MenuItem {
        id: item
        // The shortcut, shown at the right (the window's own Shortcut objects handle the keys).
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

    contentItem: ListView {
        implicitHeight: contentHeight
        model: menu.contentModel
        interactive: false
        clip: true
        currentIndex: menu.currentIndex
    }

    background: Rectangle {
        color: Theme.sheet
        border.color: Theme.hairline
        radius: Theme.radiusMenu
    }

    Entry { objectName: "menuPick"; text: "导入素材…"; hint: "Ctrl+O"; onTriggered: menu.pick() }
    Entry { objectName: "menuExport"; text: "导出 MP4…"; hint: "Ctrl+E"; onTriggered: menu.exportMovie() }
    Entry {
        objectName: "menuExportEditList"
        text: "导出剪辑表…"
        enabled: menu.versionShown
        onTriggered: menu.exportEditList()
    }
    Entry { objectName: "menuQuit"; text: "退出"; hint: "Ctrl+Q"; onTriggered: menu.quit() }
}
