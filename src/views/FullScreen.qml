import QtQuick
import QtQuick.Window

// Full screen for the window `window`, also where no window manager takes the request (a bare X
// server, a kiosk): when the window has not grown to its screen shortly after asking, it is laid
// over the screen by its own geometry, and given back its place when full screen ends.
QtObject {
    id: full
    property var window: null
    // The window is full screen (asked for, and either the window manager or we made it so).
    readonly property bool active: window !== null && window.visibility === Window.FullScreen
    // We cover the screen ourselves; `saved` is where the window was.
    property bool covering: false
    property rect saved

    function toggle() {
        if (active)
            leave()
        else
            enter()
    }

    function enter() {
        if (!window)
            return
        saved = Qt.rect(window.x, window.y, window.width, window.height)
        window.showFullScreen()
        check.restart()
    }

    function leave() {
        if (!window)
            return
        check.stop()
        window.showNormal()
        if (covering) {
            covering = false
            window.x = saved.x
            window.y = saved.y
            window.width = saved.width
            window.height = saved.height
        }
    }

    // Long enough for a window manager to have answered; a bare server never does.
    property Timer check: Timer {
        interval: 400
        onTriggered: {
            const w = full.window
            if (!w || w.visibility !== Window.FullScreen || !w.screen)
                return
            const s = w.screen
            if (w.x === s.virtualX && w.y === s.virtualY && w.width === s.width && w.height === s.height)
                return
            full.covering = true
            w.x = s.virtualX
            w.y = s.virtualY
            w.width = s.width
            w.height = s.height
            w.raise()
        }
    }
}
