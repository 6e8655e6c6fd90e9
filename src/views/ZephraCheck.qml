import QtQuick
import QtQuick.Templates as T

// A check box of the assistant's sheet, tinted yellow: a yellow box with an ink tick when on.
T.CheckBox {
    id: box
    implicitWidth: indicator.width + spacing + label.implicitWidth
    implicitHeight: 22
    spacing: 8
    padding: 0
    focusPolicy: Qt.StrongFocus
    opacity: !enabled ? 0.38 : 1
    Accessible.name: text

    indicator: Rectangle {
        width: 16
        height: 16
        y: (box.height - height) / 2
        radius: 4
        color: box.checked ? Colors.yellow : Colors.boxFill
        border.width: box.checked ? 0 : 1
        border.color: box.visualFocus ? Colors.yellow : Colors.boxBorder

        // The tick, drawn as two strokes.
        Canvas {
            anchors.fill: parent
            visible: box.checked
            onPaint: {
                const c = getContext("2d")
                c.reset()
                c.strokeStyle = Colors.ink
                c.lineWidth = 2
                c.lineCap = "round"
                c.lineJoin = "round"
                c.beginPath()
                c.moveTo(4, 8.5)
                c.lineTo(7, 11.5)
                c.lineTo(12, 5)
                c.stroke()
            }
        }
    }

    contentItem: Text {
        textFormat: Text.PlainText
        id: label
        leftPadding: box.indicator.width + box.spacing
        text: box.text
        color: LumoPalette.white
        font.pixelSize: 13
        verticalAlignment: Text.AlignVCenter
    }
}
