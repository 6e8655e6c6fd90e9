import QtQuick
import Lumo.Views

// The export button's menu: the movie, and the edit list for a full editor.
MenuFrame {
    id: menu
    signal exportMovie()
    signal exportEditList()

    MenuEntry { objectName: "exportMenuMovie"; text: "导出 MP4…"; hint: "Ctrl+E"; onTriggered: menu.exportMovie() }
    MenuEntry { objectName: "exportMenuEditList"; text: "导出剪辑表…"; onTriggered: menu.exportEditList() }
}
