import QtQuick
import Lumo.Views

// The busy overlay while a job runs: everything underneath dimmed and out of reach, a spinner,
// the job's progress text and "取消".
Rectangle {
    id: busy
    required property Studio s
    color: Colors.overlay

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
                    required property int index
                    x: 16
                    y: 0
                    width: 4
                    height: 10
                    radius: 2
                    color: LumoPalette.white
                    opacity: 0.2 + 0.8 * ((12 - index) % 12) / 12
                    transform: Rotation { origin.x: 2; origin.y: 18; angle: index * 30 }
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
            text: busy.s.busy
            color: LumoPalette.white
            font.family: Format.digitsFamily
            font.pixelSize: 20
        }

        Action {
            objectName: "cancelJob"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "取消"
            onClicked: busy.s.cancel()
        }
    }
}
