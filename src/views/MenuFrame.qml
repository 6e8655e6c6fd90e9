import QtQuick
import QtQuick.Templates as T

// The window's menus: a dark rounded panel listing its entries (MenuEntry).
T.Menu {
    id: menu
    padding: 5
    implicitWidth: Theme.menuWidth
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding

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
}
