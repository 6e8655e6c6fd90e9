import QtQuick
import QtQuick.Dialogs

// The open panel (videos and photos, several at once) and the save panel (one MP4), as the
// Studio asks for them. The answer is kept in `chosen` and `chosenFiles`.
FileDialog {
    id: panel
    property string mode: "open"
    property url folder
    property string suggestedName: ""
    property bool chosen: false
    property var chosenFiles: []

    title: mode === "save" ? "导出 MP4" : "导入素材"
    fileMode: mode === "save" ? FileDialog.SaveFile : FileDialog.OpenFiles
    nameFilters: mode === "save"
                 ? ["MPEG-4 影片 (*.mp4)"]
                 : ["视频和照片 (*.mp4 *.MP4 *.m4v *.M4V *.mov *.MOV *.jpg *.JPG *.jpeg *.JPEG *.png *.PNG *.heic *.HEIC *.heif *.HEIF)"]
    defaultSuffix: mode === "save" ? "mp4" : ""
    currentFolder: folder

    Component.onCompleted: {
        if (mode === "save" && suggestedName !== "")
            selectedFile = folder.toString() + "/" + encodeURIComponent(suggestedName)
    }

    onAccepted: {
        chosenFiles = mode === "save" ? [selectedFile] : selectedFiles
        chosen = true
    }
}
