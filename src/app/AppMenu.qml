import QtQuick
import Lumo.Views

// The application menu, opened from the brand: the commands and quitting, each with its shortcut
// shown where it has one.
MenuFrame {
    id: menu
    signal pick()
    signal exportMovie()
    signal exportEditList()
    // A version is on show: its edit can be exported.
    property bool versionShown: false
    signal quit()

    MenuEntry { objectName: "menuPick"; text: "导入素材…"; hint: "Ctrl+O"; onTriggered: menu.pick() }
    MenuEntry { objectName: "menuExport"; text: "导出 MP4…"; hint: "Ctrl+E"; onTriggered: menu.exportMovie() }
    MenuEntry {
        objectName: "menuExportEditList"
        text: "导出剪辑表…"
        enabled: menu.versionShown
        onTriggered: menu.exportEditList()
    }
    MenuEntry { objectName: "menuQuit"; text: "退出"; hint: "Ctrl+Q"; onTriggered: menu.quit() }
}
