import QtQuick
import QtTest
import Lumo.Views

// The composer of the assistant's sheet over a real Studio: the counter and the send rule, the
// title and placeholder with and without a version on show, and what send hands to `make` — a
// fresh cut ("cut") and then a revision of the selected shot ("edit"), each answered by the local
// service with a valid plan and rendered into a new version.
Item {
    id: root
    width: 1100
    height: 760

    Component {
        id: sheetComponent
        Sheet {
            content: Component { ZephraPanel { studio: root.model } }
        }
    }
    readonly property var model: studio

    // Every busy text the studio showed, in order.
    property var busyTexts: []
    Connections {
        target: studio.jobs
        function onBusyChanged() {
            if (studio.jobs.busy !== "")
                root.busyTexts.push(studio.jobs.busy)
        }
    }

    TestCase {
        id: test
        name: "Composer"
        when: windowShown

        property var sheet: null
        property var panel: null

        function initTestCase() {
            service.reset()
            service.remember(service.token)
            studio.add([media.video, media.photo])
            tryCompare(studio.jobs, "busy", "", 120000)
            compare(studio.files.length, 2)
            compare(studio.error, "")
        }

        function cleanupTestCase() {
            service.forget()
        }

        function openSheet() {
            sheet = createTemporaryObject(sheetComponent, root)
            sheet.open()
            tryVerify(() => sheet.view !== null, 5000)
            panel = sheet.view
            tryCompare(panel.account, "known", true, 30000)
            verify(panel.account.signedIn)
            return panel
        }

        function item(name) {
            const found = findChild(panel, name)
            verify(found !== null, "no item " + name)
            return found
        }

        function test_counterAndSendRule_data() {
            const smile = "\u{1F600}"  // one scalar, two UTF-16 units
            return [
                { tag: "empty", text: "", counter: "0/600", sendable: false },
                { tag: "spaces and new lines only", text: "  \n\t \u3000\n", counter: "7/600",
                  sendable: false },
                { tag: "one letter", text: "a", counter: "1/600", sendable: true },
                { tag: "600 scalars outside the BMP", text: smile.repeat(600), counter: "600/600",
                  sendable: true },
                { tag: "601 scalars outside the BMP", text: smile.repeat(601), counter: "601/600",
                  sendable: false },
                { tag: "600 Chinese characters", text: "剪".repeat(600), counter: "600/600",
                  sendable: true },
                { tag: "a combining accent is a scalar of its own", text: "e\u0301",
                  counter: "2/600", sendable: true },
                { tag: "white space counts before trimming", text: "x".repeat(599) + " \n",
                  counter: "601/600", sendable: false },
            ]
        }
        function test_counterAndSendRule(data) {
            openSheet()
            const editor = item("briefEditor")
            editor.text = data.text
            compare(item("counter").text, data.counter)
            compare(item("send").enabled, data.sendable)
        }

        function test_typedBriefCounts() {
            openSheet()
            const editor = item("briefEditor")
            verify(editor.activeFocus, "the brief takes the focus")
            keyClick("a")
            keyClick(Qt.Key_Return)
            keyClick("b")
            compare(editor.text, "a\nb")
            compare(item("counter").text, "3/600")
            verify(sheet.opened, "Return is a new line in the brief, not send")
            compare(editor.Accessible.name, editor.placeholderText)
        }

        function test_theBriefGrowsFromThreeToSixLinesThenScrolls() {
            openSheet()
            const editor = item("briefEditor")
            const view = item("briefView")
            const box = item("briefBox")
            const line = view.lineHeight
            verify(line > 0)
            compare(view.height, 3 * line, "empty: three lines high")
            compare(box.height, 3 * line + 24, "inset 12 on all sides")
            editor.text = "一\n二\n三\n四"
            tryVerify(() => view.height > 3 * line && view.height < 6 * line, 2000,
                      "four lines: " + view.height)
            verify(!view.interactive)
            editor.text = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10"
            tryCompare(view, "height", 6 * line, 2000, "no higher than six lines")
            verify(view.interactive, "the rest scrolls")
            editor.cursorPosition = editor.length
            tryVerify(() => view.contentY > 0, 2000, "the caret's line is in view")
        }

        function test_escapeClosesWhileTyping() {
            openSheet()
            verify(item("briefEditor").activeFocus)
            keyClick("x")
            keyClick(Qt.Key_Escape)
            tryCompare(sheet, "visible", false)
            compare(studio.jobs.busy, "")
        }

        function test_aNewSheetStartsEmpty() {
            openSheet()
            item("briefEditor").text = "留着？"
            mouseClick(item("audioCheck"))
            verify(panel.composer.audio)
            sheet.close()
            openSheet()
            compare(item("briefEditor").text, "")
            verify(!panel.composer.audio)
            verify(!item("audioCheck").checked)
        }

        function test_cancelClosesWithoutMaking() {
            openSheet()
            item("briefEditor").text = "不要发"
            const before = service.count("direct")
            mouseClick(item("composerCancel"))
            tryCompare(sheet, "visible", false)
            compare(studio.jobs.busy, "")
            compare(service.count("direct"), before)
        }

        // Runs in order: the fresh cut first, then the revision of its version.
        function test_1_freshCutWithTheBrief() {
            service.answerPlans()
            service.clear()
            compare(studio.active, -1)
            openSheet()
            compare(item("composerTitle").text, "想剪一部什么样的短片？")
            compare(item("briefEditor").placeholderText, "用水流的特写开场，最后拉回全景")
            item("briefEditor").text = "  用水流的特写开场，\n最后拉回全景 \n"
            mouseClick(item("audioCheck"))
            root.busyTexts = []
            mouseClick(item("send"))
            tryCompare(sheet, "visible", false)
            verify(studio.jobs.busy !== "", "the studio's job runs")
            tryCompare(studio.jobs, "busy", "", 240000)
            compare(studio.error, "")
            verify(root.busyTexts.indexOf("Zephra 正在选镜") >= 0, root.busyTexts.join(" | "))

            const sent = service.requests("direct")
            compare(sent.length, 1)
            const body = sent[0].body
            compare(body.brief, "用水流的特写开场，\n最后拉回全景")
            compare(body.audio, true)
            compare(body.frames, 450)
            compare(body.rhythm, 1)
            verify(body.target === undefined)
            verify(body.previous === undefined)
            compare(sent[0].authorization, "Bearer " + service.token)

            compare(studio.versions.length, 1)
            compare(studio.active, 0)
            compare(studio.selected, 0)
            compare(studio.current.shots, 3)
        }

        function test_2_revisionOfTheSelectedShot() {
            if (studio.versions.length < 1)
                skip("needs the version of the fresh cut")
            service.clear()
            studio.select(2)
            compare(studio.selected, 2)
            openSheet()
            compare(item("composerTitle").text, "只改镜头 3")
            compare(item("briefEditor").placeholderText, "换成水流更急的一段，保留字幕")
            item("briefEditor").text = "换成水流更急的一段"
            root.busyTexts = []
            mouseClick(item("send"))
            tryCompare(sheet, "visible", false)
            tryCompare(studio.jobs, "busy", "", 240000)
            compare(studio.error, "")
            verify(root.busyTexts.indexOf("Zephra 正在修改镜头 3") >= 0, root.busyTexts.join(" | "))

            const sent = service.requests("direct")
            compare(sent.length, 1)
            const body = sent[0].body
            compare(body.target, 2)
            compare(body.frames, 450)
            compare(body.audio, false)
            verify(body.rhythm === undefined)
            compare(body.previous.shots.length, 3)

            // "edit" keeps the selected shot on show; a "cut" would have gone back to shot 0.
            compare(studio.versions.length, 2)
            compare(studio.active, 1)
            compare(studio.selected, 2)
            compare(studio.current.captions[2], "Zephra 改过")
        }
    }
}
