pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import Lumo.Views
import Lumo.App

// The one main window: frameless and always dark, its header being the title bar. It shows the
// Editor over the shell's Studio (`studio`, handed over when the window is made), carries the
// commands with their shortcuts and a menu on the brand, and asks before a close would throw
// away work.
Window {
    id: window
    title: "Orvik Lumo"
    flags: Qt.Window | Qt.FramelessWindowHint
    color: Theme.ink
    minimumWidth: Theme.windowMinWidth
    minimumHeight: Theme.windowMinHeight
    width: Theme.windowWidth
    height: Theme.windowHeight
    visible: false

    // The application's one Studio (the shell sets it when it loads the window).
    required property Studio studio

    // Set once the user agreed to close; the next close goes through.
    property bool closeAllowed: false
    readonly property alias editor: editor
    readonly property alias closeAlert: closeAlert
    readonly property alias appMenu: appMenu

    // Whether closing may go ahead now without asking.
    function nothingToLose() { return window.studio.versions.length === 0 && window.studio.jobs.busy === "" }

    onClosing: close => {
        if (closeAllowed || nothingToLose())
            return
        close.accepted = false
        if (!closeAlert.visible)
            closeAlert.open()
    }

    Editor {
        id: editor
        objectName: "editor"
        anchors.fill: parent
        s: window.studio
        onMenuRequested: anchor => appMenu.popup(anchor, 0, anchor.height + 8)
        onRevealRequested: path => Desktop.reveal(path)
    }

    Shortcut {
        sequence: "Ctrl+O"
        context: Qt.WindowShortcut
        onActivated: window.studio.pick()
    }
    Shortcut {
        sequence: "Ctrl+E"
        context: Qt.WindowShortcut
        onActivated: window.studio.exportMovie()
    }
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.WindowShortcut
        onActivated: window.close()
    }

    AppMenu {
        id: appMenu
        objectName: "appMenu"
        onPick: window.studio.pick()
        onExportMovie: window.studio.exportMovie()
        versionShown: window.studio.mode === "version"
        onExportEditList: window.studio.exportEditList()
        onQuit: window.close()
    }

    Alert {
        id: closeAlert
        objectName: "closeAlert"
        title: "关闭 Orvik Lumo？"
        message: "未导出的临时版本和正在进行的任务不会保留。已导出的 MP4 不受影响。"
        buttons: ["继续编辑", "关闭"]
        onChosen: index => {
            if (index !== 1)
                return
            window.closeAllowed = true
            window.close()
        }
    }

    // The edges and corners resize the window (there is no system frame to grab).
    Repeater {
        model: [
            { edges: Qt.LeftEdge, x: 0, y: 6, w: 5, h: -12, cursor: Qt.SizeHorCursor },
            { edges: Qt.RightEdge, x: -5, y: 6, w: 5, h: -12, cursor: Qt.SizeHorCursor },
            { edges: Qt.TopEdge, x: 6, y: 0, w: -12, h: 4, cursor: Qt.SizeVerCursor },
            { edges: Qt.BottomEdge, x: 6, y: -5, w: -12, h: 5, cursor: Qt.SizeVerCursor },
            { edges: Qt.TopEdge | Qt.LeftEdge, x: 0, y: 0, w: 6, h: 6, cursor: Qt.SizeFDiagCursor },
            { edges: Qt.TopEdge | Qt.RightEdge, x: -6, y: 0, w: 6, h: 6, cursor: Qt.SizeBDiagCursor },
            { edges: Qt.BottomEdge | Qt.LeftEdge, x: 0, y: -6, w: 6, h: 6, cursor: Qt.SizeBDiagCursor },
            { edges: Qt.BottomEdge | Qt.RightEdge, x: -6, y: -6, w: 6, h: 6, cursor: Qt.SizeFDiagCursor }
        ]
        MouseArea {
            required property var modelData
            x: modelData.x < 0 ? window.width + modelData.x : modelData.x
            y: modelData.y < 0 ? window.height + modelData.y : modelData.y
            width: modelData.w <= 0 && modelData.x > 0 ? window.width + modelData.w : Math.abs(modelData.w)
            height: modelData.h <= 0 && modelData.y > 0 ? window.height + modelData.h : Math.abs(modelData.h)
            visible: window.visibility !== Window.Maximized && window.visibility !== Window.FullScreen
            cursorShape: modelData.cursor
            acceptedButtons: Qt.LeftButton
            onPressed: window.startSystemResize(modelData.edges)
        }
    }
}
