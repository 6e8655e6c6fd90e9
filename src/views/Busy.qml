import QtQuick
import Lumo.Views

// The busy overlay while a job runs: everything underneath dimmed and out of reach, a spinner,
// the job's progress text and "取消".
Rectangle {
    id: busy
    required property Studio s
    color: Theme.overlay

    // Takes every click, wheel and hover meant for what lies underneath.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }

    Column {
        anchors.centerIn: parent
        spacing: 22

        Item {
            objectName: "spinner"
            width: 36
            height: 36
            anchors.horizontalCenter: parent.horizontalCenter
            Repeater {
                model: 12
                Rectangle {
                    id: bar
                    required property int index
                    // 1 for the leading bar, falling by a twelfth per bar behind it.
                    readonly property real rank: ((12 - index) % 12) / 12
                    x: 16
                    y: 0
                    width: 4
                    height: 10
                    radius: Theme.radiusTrack
                    color: Theme.white
                    opacity: Theme.opacitySpinnerTail + (1 - Theme.opacitySpinnerTail) * rank
                    transform: Rotation { origin.x: 2; origin.y: 18; angle: bar.index * 30 }
                }
            }
            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 1000
                loops: Animation.Infinite
                running: busy.visible
            }
        }

        Text {
            textFormat: Text.PlainText
            objectName: "busyText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: busy.s.jobs.busy
            color: Theme.white
            font.family: Format.digitsFamily
            font.pixelSize: Theme.textLarge
        }

        Action {
            objectName: "cancelJob"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "取消"
            onClicked: busy.s.jobs.cancel()
        }
    }
}
