import QtQuick
import QtTest
import Lumo.Views

// The Editor over a real Studio (scripted player and panels, media made on the spot): the three
// modes and what each shows, the enable rules, the list, the alerts and the file drop. Renders
// are in tst_flow.qml.
TestCase {
    id: test
    name: "Editor"
    width: 1190
    height: 756
    visible: true
    when: windowShown

    readonly property var s: harness.studio
    property var media: ({})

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
    function idle() { tryVerify(() => harness.settled, 120000) }
    function rowTitles() {
        const titles = []
        for (let i = 0; i < s.thumbCount; ++i)
            titles.push(findChild(item("row_" + i), "rowTitle").text)
        return titles
    }
    function reset() {
        idle()
        if (s.files.length > 0)
            s.clear()
        s.error = ""
        s.exporting.saved = ""
        editor.confirm = false
        waitForRendering(editor, 60000)
    }

    function initTestCase() {
        media.a = harness.video("海边.MOV", 3)
        media.b = harness.video("山路.mp4", 2)
        media.photo = harness.photo("合影.png")
        media.photos = []
        for (let i = 0; i < 12; ++i)
            media.photos.push(harness.photo("p" + i + ".jpg"))
    }

    function init() { reset() }

    function test_1_empty_mode() {
        compare(editor.mode, "empty")
        verify(item("landing").visible)
        verify(!item("middle").visible)
        verify(item("localLabel").visible)
        verify(!item("nameField").visible)
        verify(!item("versionsMenu").visible)
        verify(!item("newMovie").visible)
        verify(!item("addMedia").visible)
        tryCompare(editor.footer, "height", 54)  // the layout places it at its next polish
        verify(item("footerEmpty").visible)
        verify(!item("footerSources").visible)
        verify(!item("busyOverlay").visible)
        verify(!item("dropHighlight").visible)
        compare(item("landingBrand").color, LumoPalette.yellow)
        compare(item("landingBrand").size, Math.min(0.071 * editor.width, 83))
    }

    function test_2_pick_shows_sources() {
        harness.answerOpen([media.a, media.b, media.photo])
        const asked = harness.openAsked
        mouseClick(item("pickMedia"))
        compare(harness.openAsked, asked + 1)
        idle()
        compare(s.files.length, 3)
        compare(editor.mode, "sources")
        verify(!item("landing").visible)
        verify(item("middle").visible)
        compare(item("stripTitle").text, "素材")
        compare(item("stripCount").text, "03")
        compare(item("nameField").text, "海边")
        verify(item("nameField").visible)
        verify(!item("localLabel").visible)
        verify(item("addMedia").visible)
        verify(!item("exportMovie").visible)
        verify(item("removeFile").visible)
        verify(!item("viewSources").visible)
        verify(!item("versionsMenu").visible, "no versions yet")
        tryCompare(editor.footer, "height", 76)
        verify(item("footerSources").visible)
        tryCompare(item("row_0"), "chosen", true, 60000)
        compare(rowTitles(), ["海边", "山路", "合影"])
        compare(findChild(item("row_0"), "rowDetail").text, "MOV")
        compare(findChild(item("row_2"), "rowDetail").text, "PNG")
        // The name field writes the Studio's name.
        const field = item("nameField")
        mouseClick(field)
        keyClick(Qt.Key_End)
        keyClick(Qt.Key_X)
        compare(s.name, "海边x")
        field.focus = false
    }

    function test_3_transport_follows_duration() {
        s.add([media.a, media.photo])
        idle()
        // A photo: nothing to play.
        mouseClick(item("row_1"))
        compare(s.selected, 1)
        compare(s.transport.duration, 0)
        idle()
        verify(s.transport.hasPhoto)
        verify(item("photo").visible)
        verify(!item("playButton").enabled)
        verify(!item("positionSlider").enabled)
        compare(item("positionSlider").to, 0.01)
        const plays = harness.plays
        mouseClick(item("pictureClick"))
        compare(harness.plays, plays, "a click on a photo plays nothing")
        keyClick(Qt.Key_Space)
        compare(harness.plays, plays, "nor does Space")
        compare(item("durationText").text, "00:00")
        // A video.
        mouseClick(item("row_0"))
        compare(s.selected, 0)
        verify(s.transport.duration > 2.9)
        verify(item("playButton").enabled)
        verify(item("positionSlider").enabled)
        compare(item("positionSlider").to, s.transport.duration)
        compare(item("durationText").text, "00:03")
        mouseClick(item("playButton"))
        compare(harness.plays, plays + 1)
        verify(s.transport.playing)
        harness.tick(1.4)
        compare(item("positionText").text, "00:01")
        mouseClick(item("pictureClick"))
        verify(!s.transport.playing, "a click on the picture pauses")
        keyClick(Qt.Key_Space)
        verify(s.transport.playing, "Space plays")
        keyClick(Qt.Key_Space)
        verify(!s.transport.playing)
        // Mute flips the Studio and the player.
        mouseClick(item("muteButton"))
        verify(s.transport.muted)
        verify(harness.playerMuted)
        compare(item("muteButton").symbol, "speaker.slash")
        mouseClick(item("muteButton"))
        verify(!s.transport.muted)
        verify(!harness.playerMuted)
    }

    function test_4_cut_settings() {
        s.add([media.a])
        idle()
        mouseClick(item("segment_9:16"))
        compare(s.ratio, "9:16")
        mouseClick(item("segment_16:9"))
        compare(s.ratio, "16:9")
        mouseClick(item("segment_紧凑"))
        compare(s.rhythm, 2)
        mouseClick(item("segment_舒缓"))
        compare(s.rhythm, 0)
        s.rhythm = 1
        const lengths = item("lengthPicker")
        compare(lengths.displayText, "15 秒")
        compare(lengths.model, ["15 秒", "20 秒", "25 秒", "30 秒", "35 秒", "40 秒", "45 秒"])
        lengths.activated(3)
        compare(s.length, 30)
        compare(lengths.displayText, "30 秒")
        s.length = 15
        // With no track, the music box reads "音乐" (shown, not faded out) and no mix is offered.
        verify(item("musicButton").visible)
        compare(item("musicName").text, "音乐")
        compare(item("musicName").opacity, 1)
        verify(!item("mixPicker").visible)
    }

    function test_5_list_counts() {
        s.add(media.photos.slice(0, 7))
        idle()
        compare(item("stripCount").text, "07")
        s.add(media.photos.slice(7, 12))
        idle()
        compare(s.files.length, 12)
        compare(item("stripCount").text, "12")
        // Selecting the last row keeps it in view.
        s.select(11)
        const rows = item("stripRows")
        const last = item("row_11")
        tryVerify(() => last.y + last.height <= rows.contentY + rows.height + 0.5
                        && last.y >= rows.contentY - 0.5, 60000)
        // Removing the selected file.
        s.select(3)
        mouseClick(item("removeFile"))
        compare(s.files.length, 11)
        compare(item("stripCount").text, "11")
    }

    function test_6_busy_blocks_all_but_cancel() {
        s.add([media.a, media.b])
        idle()
        const before = s.versions.length
        mouseClick(item("cutButton"))
        verify(s.jobs.busy !== "", "the cut runs")
        verify(item("busyOverlay").visible)
        verify(!item("mainColumn").enabled)
        compare(item("busyText").text, s.jobs.busy)
        // Nothing underneath takes a click while the job runs.
        const asked = harness.openAsked
        mouseClick(item("addMedia"))
        mouseClick(item("cutButton"))
        compare(harness.openAsked, asked)
        keyClick(Qt.Key_Space)
        compare(s.transport.playing, false)
        // "取消" stops it, with no version and no message.
        mouseClick(item("cancelJob"))
        idle()
        compare(s.versions.length, before)
        compare(s.error, "")
        verify(!item("busyOverlay").visible)
        verify(item("mainColumn").enabled)
        tryVerify(() => harness.cacheFiles().length === 0, 60000, "the cancelled cut left nothing behind")
    }

    function test_7_error_alert_clears_on_close() {
        const alert = editor.errorAlert
        s.error = "请不要覆盖原素材"
        tryCompare(alert, "opened", true, 60000)
        compare(item("alertTitle").text, "暂时无法完成")
        compare(alert.message, "请不要覆盖原素材")
        keyClick(Qt.Key_Return)
        tryCompare(alert, "visible", false, 60000)
        compare(s.error, "")
        // Escape closes it too, and clears the text the same way.
        s.error = "最多导入 20 个文件"
        tryCompare(alert, "opened", true, 60000)
        keyClick(Qt.Key_Escape)
        tryCompare(alert, "visible", false, 60000)
        compare(s.error, "")
        // An error raised by an operation shows the Studio's sentence unchanged: the rule, and
        // the files it kept out.
        const tooMany = media.photos.concat(media.photos.map(p => p + ".missing")).slice(0, 21)
        s.add(tooMany)
        tryCompare(alert, "opened", true, 60000)
        const names = tooMany.slice(0, 3).map(p => p.slice(p.lastIndexOf("/") + 1))
        compare(alert.message, "最多导入 20 个文件（" + names.join("、") + " 等 21 个文件没有导入）")
        mouseClick(findChild(alert.contentItem, "alertButton_好"))
        tryCompare(alert, "visible", false, 60000)
        compare(s.error, "")
    }

    function test_8_new_movie_alert() {
        s.add([media.a, media.photo])
        idle()
        const alert = editor.newMovieAlert
        mouseClick(item("newMovie"))
        verify(editor.confirm)
        tryCompare(alert, "opened", true, 60000)
        compare(alert.title, "新建影片？")
        compare(alert.message, "当前窗口的临时版本将被清除，请先导出需要保留的影片。")
        compare(alert.buttons, ["取消", "新建"])
        mouseClick(findChild(alert.contentItem, "alertButton_取消"))
        tryCompare(alert, "visible", false, 60000)
        verify(!editor.confirm)
        compare(s.files.length, 2)
        mouseClick(item("newMovie"))
        tryCompare(alert, "opened", true, 60000)
        mouseClick(findChild(alert.contentItem, "alertButton_新建"))
        tryCompare(alert, "visible", false, 60000)
        verify(!editor.confirm)
        compare(s.files.length, 0)
        compare(s.name, "未命名影片")
        compare(editor.mode, "empty")
    }

    function test_9_saved_alert_clears_on_close() {
        const alert = editor.savedAlert
        s.exporting.saved = harness.folder + "/out.mp4"
        tryCompare(alert, "opened", true, 60000)
        compare(alert.title, "影片已导出")
        // Where the file went: its name and its folder.
        compare(alert.message, "文件：out.mp4\n位置：" + harness.folder)
        compare(alert.buttons, ["好", "在文件管理器中显示"])
        keyClick(Qt.Key_Return)
        tryCompare(alert, "visible", false, 60000)
        compare(s.exporting.saved, "")
        // An edit list ends in the same notice.
        s.exporting.saved = harness.folder + "/剪辑 - V1.edl"
        tryCompare(alert, "opened", true, 60000)
        compare(alert.title, "剪辑表已导出")
        compare(alert.message, "文件：剪辑 - V1.edl\n位置：" + harness.folder)
        keyClick(Qt.Key_Escape)
        tryCompare(alert, "visible", false, 60000)
        compare(s.exporting.saved, "")
    }

    Item {
        id: dragged
        width: 20
        height: 20
        x: -100
        y: -100
        Drag.active: false
        Drag.hotSpot.x: 10
        Drag.hotSpot.y: 10
    }

    function test_drop_hover_flag() {
        verify(!editor.drop)
        dragged.x = 500
        dragged.y = 300
        dragged.Drag.active = true
        tryCompare(editor, "drop", true, 60000)
        verify(item("dropHighlight").visible)
        compare(item("dropHighlight").border.width, 3)
        compare(item("dropHighlight").border.color, LumoPalette.lightYellow)
        dragged.x = -100
        dragged.y = -100
        dragged.Drag.active = false
        tryCompare(editor, "drop", false, 60000)
        verify(!item("dropHighlight").visible)
    }

    function test_drop_refuses_non_files() {
        const drop = editor.mediaDrop
        // A link from a browser: nothing added, the message shown.
        verify(drop.take([Qt.url("https://example.com/clip.mp4")], false))
        compare(s.error, "无法读取拖入的文件")
        compare(s.files.length, 0)
        s.error = ""
        // One link among files spoils the whole drop.
        verify(drop.take([Qt.url("file://" + media.a), Qt.url("https://example.com/x.mp4")], false))
        compare(s.error, "无法读取拖入的文件")
        compare(s.files.length, 0)
        s.error = ""
        // Text without any URL is no file either; an empty drop is refused quietly.
        verify(drop.take([], true))
        compare(s.error, "无法读取拖入的文件")
        s.error = ""
        verify(!drop.take([], false))
        compare(s.error, "")
        // Local files go to add in drop order.
        verify(drop.take([Qt.url("file://" + media.b), Qt.url("file://" + media.a)], false))
        idle()
        compare(s.files, [media.b, media.a])
    }
}
