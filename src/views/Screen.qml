import QtQuick
import QtMultimedia

// The player surface: the Studio's player shown fitted inside the view (letter- or
// pillar-boxed, never cropped), without on-screen controls. It is bound once, when made.
Item {
    id: screen
    property var player: null
    readonly property alias output: output

    VideoOutput {
        id: output
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectFit
    }

    Component.onCompleted: if (player) player.videoOutput = output
}
