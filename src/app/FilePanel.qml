import QtQuick
import QtQuick.Dialogs

// The open panel (videos and photos, several at once), the save panel (one MP4) and the save panel
// for an edit list (OpenTimelineIO, MLT or EDL by filter), as the Studio asks for them. The answer
// is kept in `chosen` and `chosenFiles`.
FileDialog {
    id: panel
    property string mode: "open"
    property url folder
    property string suggestedName: ""
    property bool chosen: false
    property var chosenFiles: []

    readonly property bool saving: mode === "save" || mode === "editlist"
    title: mode === "save" ? "导出 MP4" : mode === "editlist" ? "导出剪辑表" : "导入素材"
    fileMode: saving ? FileDialog.SaveFile : FileDialog.OpenFiles
    nameFilters: mode === "save"
                 ? ["MPEG-4 影片 (*.mp4)"]
                 : mode === "editlist"
                   ? ["OpenTimelineIO (*.otio)", "MLT 项目 (*.mlt)", "CMX 3600 EDL (*.edl)"]
                   : ["视频和照片 (*.mp4 *.MP4 *.m4v *.M4V *.mov *.MOV *.jpg *.JPG *.jpeg *.JPEG *.png *.PNG *.heic *.HEIC *.heif *.HEIF)"]
    // An edit list takes the extension of the filter chosen.
    defaultSuffix: mode === "save" ? "mp4"
                   : mode === "editlist" ? (selectedNameFilter.extensions.length > 0
                                            ? selectedNameFilter.extensions[0] : "otio")
                   : ""
    currentFolder: folder

    Component.onCompleted: {
        if (saving && suggestedName !== "")
            selectedFile = folder.toString() + "/" + encodeURIComponent(suggestedName)
    }

    // An edit list's format is the one its name's extension says, unless a format was chosen
    // from the filters: then the name is given that format's extension.
    property bool filterChosen: false
    Connections {
        target: panel.selectedNameFilter
        enabled: panel.mode === "editlist"
        function onIndexChanged() { panel.filterChosen = true }
    }
    function withChosenExtension(file) {
        const extensions = selectedNameFilter.extensions
        if (!filterChosen || extensions.length === 0)
            return file
        const text = file.toString()
        const slash = text.lastIndexOf("/")
        const dot = text.lastIndexOf(".")
        const known = ["otio", "mlt", "edl"]
        const base = dot > slash && known.indexOf(text.substring(dot + 1).toLowerCase()) >= 0
                     ? text.substring(0, dot) : text
        return base + "." + extensions[0]
    }

    onAccepted: {
        chosenFiles = mode === "editlist" ? [withChosenExtension(selectedFile)]
                      : saving ? [selectedFile] : selectedFiles
        chosen = true
    }
}
