import QtQuick
import QtTest
import Lumo.Views

// The app's main window (Main.qml) over a real Studio: the close confirmation, asked only when
// there is work to lose, and the menu on the brand.
TestCase {
    id: test
    name: "Window"
    when: windowShown

    readonly property var s: harness.studio
    property var win: null

    function open() {
        const component = Qt.createComponent("qrc:/Lumo/App/Main.qml")
        verify(component.status === Component.Ready, component.errorString())
        win = component.createObject(null)
        win.show()
        tryCompare(win, "visible", true, 60000)
        waitForRendering(win.contentItem, 60000)
    }
    function child(name) {
        const found = findChild(win.contentItem, name)
        verify(found !== null, "no item " + name)
        return found
    }
    function cleanup() {
        if (win) {
            win.closeAllowed = true
            win.close()
            win.destroy()
            win = null
        }
    }

    function test_1_closes_at_once_with_nothing_to_lose() {
        open()
        compare(win.title, "Orvik Lumo")
        compare(win.minimumWidth, 920)
        compare(win.minimumHeight, 590)
        mouseClick(child("window_close"))
        tryCompare(win, "visible", false, 60000)
        verify(!win.closeAlert.visible)
    }

    function test_2_menu_on_the_brand() {
        open()
        mouseClick(child("brandMenu"))
        tryCompare(win.appMenu, "opened", true, 60000)
        const entries = ["menuPick", "menuExport", "menuQuit"].map(n => findChild(win.appMenu.contentItem, n))
        compare(entries.map(e => e.text), ["导入素材…", "导出 MP4…", "退出"])
        compare(entries.map(e => e.hint), ["Ctrl+O", "Ctrl+E", "Ctrl+Q"])
        const asked = harness.openAsked
        mouseClick(entries[0])
        compare(harness.openAsked, asked + 1, "the open panel was asked")
        tryCompare(win.appMenu, "visible", false, 60000)
    }

    function test_3_confirms_before_losing_a_version() {
        s.add([harness.video("a.mp4", 8), harness.video("b.mp4", 8)])
        tryCompare(s, "busy", "", 60000)
        s.make("cut")
        tryCompare(s, "busy", "", 600000)
        compare(s.error, "")
        compare(s.versions.length, 1)

        open()
        // Close asks; "继续编辑" keeps everything.
        mouseClick(child("window_close"))
        tryCompare(win.closeAlert, "opened", true, 60000)
        compare(win.closeAlert.title, "关闭 Orvik Lumo？")
        compare(win.closeAlert.message, "未导出的临时版本和正在进行的任务不会保留。已导出的 MP4 不受影响。")
        compare(win.closeAlert.buttons, ["继续编辑", "关闭"])
        verify(win.visible)
        mouseClick(findChild(win.closeAlert.contentItem, "alertButton_继续编辑"))
        tryCompare(win.closeAlert, "visible", false, 60000)
        verify(win.visible)
        compare(s.versions.length, 1)
        // The menu's "退出" asks the same, once; "关闭" closes.
        mouseClick(child("brandMenu"))
        tryCompare(win.appMenu, "opened", true, 60000)
        mouseClick(findChild(win.appMenu.contentItem, "menuQuit"))
        tryCompare(win.closeAlert, "opened", true, 60000)
        mouseClick(findChild(win.closeAlert.contentItem, "alertButton_关闭"))
        tryCompare(win, "visible", false, 60000)
        verify(!win.closeAlert.visible)
    }
}
