import QtQuick
import QtQuick.Window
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
        win = component.createObject(null, { studio: s })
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
        if (s.jobs.busy === "" && s.files.length > 0)
            s.clear()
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
        tryCompare(s.jobs, "busy", "", 60000)
        s.make("cut")
        tryCompare(s.jobs, "busy", "", 600000)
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

    // The name field keeps its spaces while it is being edited; a click on the picture (or the
    // list) or Escape ends the editing, and Space plays and pauses again.
    function test_4_space_plays_once_the_name_field_is_left() {
        s.add([harness.video("space.mp4", 4)])
        tryCompare(s.jobs, "busy", "", 60000)
        tryVerify(() => s.transport.duration > 0, 60000, "the source is loaded")
        open()
        const name = child("nameField")
        const before = name.text
        for (const leave of ["picture", "escape", "strip"]) {
            mouseClick(name)
            tryVerify(() => name.activeFocus, 5000, leave + ": the field takes the keys")
            keyClick(Qt.Key_Space)
            compare(name.text, before + " ", leave + ": a space is typed while editing")
            keyClick(Qt.Key_Backspace)
            compare(name.text, before)
            if (leave === "picture")
                mouseClick(child("pictureClick"))
            else if (leave === "strip")
                mouseClick(child("strip"), 20, 20)
            else
                keyClick(Qt.Key_Escape)
            verify(!name.activeFocus, leave + ": the field lets go")
            const playing = s.transport.playing
            keyClick(Qt.Key_Space)
            compare(name.text, before, leave + ": Space is not typed into the name")
            compare(s.transport.playing, !playing, leave + ": Space plays or pauses")
        }
    }

    function test_5_escape_leaves_full_screen_and_the_icon_tells() {
        s.add([harness.video("full.mp4", 4)])
        tryCompare(s.jobs, "busy", "", 60000)
        open()
        const button = child("fullScreenButton")
        compare(button.help, "全屏")
        const symbol = button.symbol
        mouseClick(button)
        tryCompare(win, "visibility", Window.FullScreen, 10000)
        compare(button.help, "退出全屏")
        verify(button.symbol !== symbol, "the icon shows the state")
        keyClick(Qt.Key_Escape)
        tryVerify(() => win.visibility !== Window.FullScreen, 10000, "Escape leaves full screen")
        compare(button.help, "全屏")
        compare(button.symbol, symbol)
    }

    function test_6_tab_reaches_the_alert_buttons() {
        open()
        s.error = "测试用的错误。"
        const alert = win.editor.errorAlert
        tryCompare(alert, "opened", true, 60000)
        const ok = findChild(alert.contentItem, "alertButton_好")
        verify(!ok.activeFocus)
        keyClick(Qt.Key_Tab)
        tryVerify(() => ok.activeFocus, 5000, "Tab reaches 好")
        keyClick(Qt.Key_Space)
        tryCompare(alert, "visible", false, 10000)
        compare(s.error, "")
    }
}
