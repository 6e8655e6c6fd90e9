import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Lumo.Views

// The whole content of the main window. It draws the Studio `s` in one of three modes — empty
// (the landing), sources (no version active) and a version — and turns every click into one
// Studio operation. Over them lie the busy overlay, the drop highlight and the three alerts.
// Its own state is three flags: `drop`, `confirm` and `directing`.
Rectangle {
    id: editor
    required property Studio s
    property bool drop: false
    property bool confirm: false
    // True while the assistant's sheet is shown (set by its button, cleared when it closes).
    property bool directing: false
    // The assistant's sheet, opened by the header's assistant button over the same Studio.
    Component {
        id: zephraPanel
        ZephraPanel {}
    }

    // The mode is the Studio's ("empty", "sources" or "version").
    readonly property string mode: s.mode
    readonly property bool hasFiles: mode !== "empty"
    readonly property bool versionMode: mode === "version"
    readonly property bool isBusy: s.jobs.busy !== ""

    readonly property alias header: header
    readonly property alias footer: footer
    readonly property alias errorAlert: errorAlert
    readonly property alias newMovieAlert: newMovieAlert
    readonly property alias savedAlert: savedAlert
    readonly property alias replaceAlert: replaceAlert
    readonly property alias mediaDrop: mediaDrop
    readonly property alias sheet: sheet

    // Asks the shell to show the application menu at `anchor` (the brand).
    signal menuRequested(Item anchor)
    // Asks the shell to show the exported file `path` in the desktop's file manager.
    signal revealRequested(string path)

    function timecode(seconds) { return Format.timecode(seconds) }

    // Shows `component` as a sheet over the window, its view made with `properties` (a map of
    // property values, may be omitted); `directing` is true until it closes.
    function present(component, properties) {
        sheet.properties = properties || {}
        sheet.content = component
        directing = true
        sheet.open()
    }

    color: Theme.ink
    implicitWidth: Theme.windowWidth
    implicitHeight: Theme.windowHeight

    // 1. The main column, out of reach while a job runs.
    ColumnLayout {
        id: main
        objectName: "mainColumn"
        anchors.fill: parent
        spacing: 0
        enabled: !editor.isBusy

        Header {
            id: header
            s: editor.s
            onMenuRequested: anchor => editor.menuRequested(anchor)
            onNewMovieRequested: editor.confirm = true
            onAssistantRequested: editor.present(zephraPanel, { studio: editor.s })
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.headerHeight
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: Theme.hairlineWidth; color: Theme.hairline }

        Landing {
            objectName: "landing"
            visible: !editor.hasFiles
            s: editor.s
            Layout.fillWidth: true
            Layout.fillHeight: true
        }

        RowLayout {
            objectName: "middle"
            visible: editor.hasFiles
            spacing: 0
            Layout.fillWidth: true
            Layout.fillHeight: true

            Preview {
                objectName: "preview"
                s: editor.s
                onFullScreenRequested: fullScreen.toggle()
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
            Rectangle { Layout.fillHeight: true; Layout.preferredWidth: Theme.hairlineWidth; color: Theme.hairline }
            Strip {
                objectName: "strip"
                s: editor.s
                Layout.fillHeight: true
                Layout.preferredWidth: Theme.stripWidth
                Layout.minimumWidth: Theme.stripWidth
                Layout.maximumWidth: Theme.stripWidth
            }
        }

        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: Theme.hairlineWidth; color: Theme.hairline }
        Footer {
            id: footer
            s: editor.s
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
        }
    }

    // A press anywhere outside the text field being edited ends the editing, so the keys go back
    // to the window (Space plays). The press itself goes on to whatever lies underneath.
    MouseArea {
        objectName: "focusRelease"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onPressed: mouse => {
            editor.endEditing(mapToItem(null, mouse.x, mouse.y))
            mouse.accepted = false
        }
    }

    readonly property bool fullScreen: Window.visibility === Window.FullScreen
    // Full screen, also without a window manager.
    FullScreen {
        id: fullScreen
        window: editor.Window.window
    }
    readonly property bool alertShown: errorAlert.visible || newMovieAlert.visible
                                       || savedAlert.visible || replaceAlert.visible || sheet.visible

    // Whether `item` is a text field or editor (it has a text cursor).
    function editsText(item) { return item !== null && item.cursorPosition !== undefined }

    // Takes the keys from the text field being edited, unless `point` (window coordinates) lies
    // inside it; with no point, always.
    function endEditing(point) {
        const item = Window.activeFocusItem
        if (!editsText(item))
            return
        if (point !== undefined) {
            const p = item.mapFromItem(null, point.x, point.y)
            if (p.x >= 0 && p.y >= 0 && p.x < item.width && p.y < item.height)
                return
        }
        editor.forceActiveFocus()
    }

    // Escape ends the editing of a text field, or else leaves full screen.
    Shortcut {
        sequence: "Escape"
        context: Qt.WindowShortcut
        enabled: !editor.alertShown && (editor.fullScreen || editor.editsText(editor.Window.activeFocusItem))
        onActivated: {
            if (editor.editsText(editor.Window.activeFocusItem))
                editor.endEditing()
            else
                fullScreen.leave()
        }
    }

    // Space plays and pauses (a text field being edited keeps its spaces).
    Shortcut {
        sequence: "Space"
        enabled: editor.hasFiles && !editor.isBusy && editor.s.transport.duration > 0 && !editor.alertShown
        onActivated: editor.s.transport.toggle()
    }

    // 2. The busy overlay.
    Busy {
        objectName: "busyOverlay"
        anchors.fill: parent
        visible: editor.isBusy
        s: editor.s
    }

    // 3. The drop highlight; it takes no clicks.
    Rectangle {
        objectName: "dropHighlight"
        anchors.fill: parent
        visible: editor.drop
        color: Theme.clear
        border.width: Theme.dropBorder
        border.color: Theme.lightYellow
    }

    MediaDrop {
        id: mediaDrop
        objectName: "mediaDrop"
        anchors.fill: parent
        studio: editor.s
        onTargetedChanged: editor.drop = targeted
    }

    Alert {
        id: errorAlert
        objectName: "errorAlert"
        title: "暂时无法完成"
        message: editor.s.error
        buttons: ["好"]
        onClosed: editor.s.error = ""
    }

    Alert {
        id: newMovieAlert
        objectName: "newMovieAlert"
        title: "新建影片？"
        message: "当前窗口的临时版本将被清除，请先导出需要保留的影片。"
        buttons: ["取消", "新建"]
        destructive: [1]
        onChosen: index => { if (index === 1) editor.s.clear() }
        onClosed: editor.confirm = false
    }

    // The notice of a finished export, the movie's or the edit list's: where the file went.
    Alert {
        id: savedAlert
        objectName: "savedAlert"
        readonly property string path: editor.s.exporting.saved
        readonly property int slash: path.lastIndexOf("/")
        title: /\.mp4$/i.test(path) ? "影片已导出" : "剪辑表已导出"
        message: path === "" ? "" : "文件：" + path.slice(slash + 1) + "\n位置：" + (slash > 0 ? path.slice(0, slash) : "/")
        buttons: ["好", "在文件管理器中显示"]
        onChosen: index => { if (index === 1) editor.revealRequested(editor.s.exporting.saved) }
        onClosed: editor.s.exporting.saved = ""
    }

    // Our own question before an export replaces a file (asked after our own checks).
    Alert {
        id: replaceAlert
        objectName: "replaceAlert"
        readonly property string path: editor.s.exporting.replacing
        readonly property int slash: path.lastIndexOf("/")
        title: "替换“" + path.slice(slash + 1) + "”？"
        message: "“" + (slash > 0 ? path.slice(0, slash) : "/") + "”中已有同名文件。替换后，原来的文件将被新导出的文件取代。"
        buttons: ["取消", "替换"]
        destructive: [1]
        property bool answered: false
        onAboutToShow: answered = false
        onChosen: index => { answered = true; editor.s.exporting.replace(index === 1) }
        onClosed: if (!answered) editor.s.exporting.replace(false)
    }

    Sheet {
        id: sheet
        objectName: "sheet"
        onDismissed: editor.directing = false
    }

    // The alerts follow the Studio's state (an error raised anywhere shows here) and `confirm`.
    function syncAlerts() {
        if (s.error !== "" && !errorAlert.opened && !errorAlert.visible)
            errorAlert.open()
        if (confirm && !newMovieAlert.visible)
            newMovieAlert.open()
        if (s.exporting.saved !== "" && !savedAlert.visible)
            savedAlert.open()
        if (s.exporting.replacing !== "" && !replaceAlert.visible)
            replaceAlert.open()
    }
    onConfirmChanged: syncAlerts()
    Connections {
        target: editor.s
        function onErrorChanged() { editor.syncAlerts() }
    }
    Connections {
        target: editor.s.exporting
        function onSavedChanged() { editor.syncAlerts() }
        function onReplacingChanged() { editor.syncAlerts() }
    }
    Component.onCompleted: syncAlerts()
}
