import QtQuick
import QtTest
import Lumo.Views

// One whole run driven through the views, with real renders: cut, caption and apply, replace,
// switching versions, and export through a scripted save panel, then a 9:16 cut.
TestCase {
    id: test
    name: "Flow"
    width: 1190
    height: 756
    visible: true
    when: windowShown

    readonly property var s: harness.studio
    readonly property int renderMs: 600000

    Editor {
        id: editor
        anchors.fill: parent
        s: harness.studio
    }

    function item(name) {
        const found = findChild(editor, name)
        verify(found !== null, "no item " + name)
        return found
    }
    function finish(what) {
        tryVerify(() => harness.settled, renderMs)
        compare(s.error, "", what + " failed: " + s.error)
    }
    function shotRowsShown() {
        const titles = []
        for (let i = 0; i < s.thumbCount; ++i)
            titles.push(findChild(item("row_" + i), "rowTitle").text)
        return titles
    }

    function test_flow() {
        const a = harness.video("a.mp4", 8)
        const b = harness.video("b.mp4", 8)
        const c = harness.video("c.mp4", 8)
        harness.answerOpen([a, b, c])
        mouseClick(item("pickMedia"))
        tryVerify(() => harness.settled, 60000)
        compare(s.files.length, 3)

        // Cut.
        mouseClick(item("cutButton"))
        verify(s.jobs.busy !== "")
        finish("the cut")
        compare(s.versions.length, 1)
        compare(editor.mode, "version")
        compare(item("stripTitle").text, "分镜")
        const shots = s.current.shots
        verify(shots >= 2, "a 15 s cut at rhythm 1 has several shots")
        compare(item("stripCount").text, Format.twoDigits(shots))
        const expected = []
        for (let i = 0; i < shots; ++i)
            expected.push("镜头  " + Format.twoDigits(i + 1))
        compare(shotRowsShown(), expected)
        compare(findChild(item("row_0"), "rowDetail").text, (s.current.frames[0] / 30).toFixed(1) + " 秒")
        compare(item("shotLabel").text, "镜头  01")
        verify(item("footerVersion").visible)
        verify(item("exportMovie").visible)
        verify(!item("addMedia").visible)
        verify(item("viewSources").visible)
        verify(!item("removeFile").visible)
        const menu = item("versionsMenu")
        verify(menu.visible)
        compare(menu.displayText, "版本 1")
        compare(menu.model, ["原始素材", "版本 1"])

        // Caption and apply: the button waits for a change.
        const apply = item("applyCaption")
        verify(!apply.enabled)
        const field = item("captionField")
        mouseClick(field)
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_B)
        compare(s.caption, "ab")
        verify(apply.enabled)
        keyClick(Qt.Key_Backspace)
        keyClick(Qt.Key_Backspace)
        verify(!apply.enabled, "back to the shot's own caption")
        field.text = "海边的风"
        s.caption = "海边的风"
        verify(apply.enabled)
        field.focus = false
        mouseClick(apply)
        finish("the caption")
        compare(s.versions.length, 2)
        compare(s.active, 1)
        compare(menu.displayText, "版本 2")
        compare(s.current.captions[0], "海边的风")
        compare(s.caption, "海边的风")
        verify(!apply.enabled)

        // Replace the second shot.
        mouseClick(item("row_1"))
        compare(s.selected, 1)
        compare(item("shotLabel").text, "镜头  02")
        const before = s.current.frames[1]
        mouseClick(item("replaceShot"))
        finish("the replacement")
        compare(s.versions.length, 3)
        compare(s.active, 2)
        compare(s.current.frames[1], before, "the replacement keeps the shot's length")
        compare(menu.model, ["原始素材", "版本 1", "版本 2", "版本 3"])

        // Switch versions through the menu, and to the sources.
        menu.activated(1)
        compare(s.active, 0)
        compare(menu.displayText, "版本 1")
        menu.activated(0)
        compare(s.active, -1)
        compare(editor.mode, "sources")
        compare(menu.displayText, "原始素材")
        verify(item("addMedia").visible)
        verify(!item("removeFile").visible, "no removing once versions exist")
        menu.activated(2)
        compare(s.active, 1)

        // Export version 2 through the save panel.
        const out = harness.folder + "/成片.mp4"
        harness.answerSave(out)
        mouseClick(item("exportMovie"))
        compare(harness.lastSuggestedName, s.name + " - V2.mp4")
        tryCompare(editor.savedAlert, "opened", true, 60000)
        compare(s.exporting.saved, out)
        const facts = harness.probe(out)
        verify(facts.ok, facts.error)
        compare(facts.width, 1920)
        compare(facts.height, 1080)
        verify(Math.abs(facts.seconds - 15) < 0.1, "15 s long: " + facts.seconds)
        mouseClick(findChild(editor.savedAlert.contentItem, "alertButton_好"))
        tryCompare(editor.savedAlert, "visible", false, 60000)
        compare(s.exporting.saved, "")

        // A 9:16 cut from the sources.
        mouseClick(item("viewSources"))
        compare(editor.mode, "sources")
        mouseClick(item("segment_9:16"))
        mouseClick(item("cutButton"))
        finish("the 9:16 cut")
        compare(s.versions.length, 4)
        compare(s.current.ratio, "9:16")
        compare(menu.displayText, "版本 4")

        // Return in the caption field applies a changed caption, as the button does, and lets
        // go of the keys; with the caption unchanged it makes nothing.
        mouseClick(field)
        keyClick(Qt.Key_Return)
        verify(!field.activeFocus)
        compare(s.jobs.busy, "")
        compare(s.versions.length, 4)
        mouseClick(field)
        keyClick(Qt.Key_A, Qt.ControlModifier)  // (the field's text was set by hand above)
        keyClick(Qt.Key_C)
        keyClick(Qt.Key_Return)
        verify(!field.activeFocus)
        finish("the caption by Return")
        compare(s.versions.length, 5)
        compare(s.current.captions[0], "c")
    }
}
