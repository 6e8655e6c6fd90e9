import QtQuick
import QtTest
import Lumo.Views

// Run alone with a working-folder budget of one byte (not a tst_ file, so the main views run
// skips it): every version but the one on show lets its movie go. Such a version shows
// "重新生成" over the picture, which renders its plan again.
TestCase {
    id: test
    name: "Budget"
    width: 1190
    height: 756
    visible: true
    when: windowShown

    readonly property var s: harness.studio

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

    function test_pruned_version_regenerates() {
        s.add([harness.video("海边.mp4", 20), harness.photo("合影.png")])
        idle()
        s.make("cut")
        idle()
        compare(s.error, "")
        verify(!item("regenerateButton").visible, "the version on show keeps its movie")
        s.make("cut")
        idle()
        compare(s.versions.length, 2)
        s.show(0, 0)
        tryVerify(() => item("regenerateButton").visible, 10000)
        compare(item("regenerateButton").text, "重新生成")
        mouseClick(item("regenerateButton"))
        tryVerify(() => s.jobs.busy !== "" || !item("regenerateButton").visible, 10000)
        idle()
        compare(s.error, "")
        verify(!s.current.pruned)
        verify(!item("regenerateButton").visible)
        verify(s.transport.duration > 0, "the movie plays again")
    }
}
