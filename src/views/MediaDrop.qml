import QtQuick
import Lumo.Views

// Files dropped anywhere on the window go to the Studio's add, in drop order. A drop that
// carries anything but local files (a link from a browser, plain text) adds nothing and says so.
// `targeted` is true while a drag hovers over the window.
DropArea {
    id: area
    property Studio studio: null
    property bool targeted: false

    // The dropped URLs as local paths, or null when any of them is not a local file.
    function localPaths(urls) {
        if (!urls || urls.length === 0)
            return null
        const paths = []
        for (let i = 0; i < urls.length; ++i) {
            const path = Locations.localPath(urls[i])
            if (path === "")
                return null
            paths.push(path)
        }
        return paths
    }

    // Handles one drop of `urls` (with `hasOther`: it also carried something that is no URL).
    // Returns whether the drop is taken.
    function take(urls, hasOther) {
        const paths = localPaths(urls)
        if (paths === null) {
            if ((!urls || urls.length === 0) && !hasOther)
                return false          // an empty drop: refused, nothing changes
            studio.error = "无法读取拖入的文件"
            return true
        }
        studio.add(paths)
        return true
    }

    onEntered: drag => { targeted = true; drag.accept(Qt.CopyAction) }
    onExited: targeted = false
    onDropped: drop => {
        targeted = false
        const hasOther = drop.hasText || drop.hasHtml || drop.formats.length > 0
        if (take(drop.urls, hasOther))
            drop.accept(Qt.CopyAction)
    }
}
