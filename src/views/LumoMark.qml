pragma Singleton
import QtQuick

// The logo mark: five slanted bars in a design square of 570 units, y pointing down.
QtObject {
    readonly property var bars: [
        [[0.28, 558], [133.72, 2], [204.6, 40], [89.4, 520]],
        [[115.04, 509], [224.96, 51], [295.84, 89], [204.16, 471]],
        [[229.8, 460], [316.2, 100], [387.08, 138], [318.92, 422]],
        [[344.56, 411], [407.44, 149], [478.32, 187], [433.68, 373]],
        [[459.32, 362], [498.68, 198], [569.56, 236], [548.44, 324]]
    ]

    // The mark fitted into rect: five closed bars, each a list of its four corners. The design
    // point (285, 280) lands on the rectangle's centre; the scale is min(width, height) / 570.
    function path(rect) {
        const k = Math.min(rect.width, rect.height) / 570
        const dx = rect.x + rect.width / 2 - 285 * k
        const dy = rect.y + rect.height / 2 - 280 * k
        return bars.map(bar => bar.map(p => Qt.point(dx + k * p[0], dy + k * p[1])))
    }

    // The same bars as closed polylines (the first corner repeated), for PathMultiline.
    function polylines(rect) {
        return path(rect).map(bar => bar.concat([bar[0]]))
    }
}
