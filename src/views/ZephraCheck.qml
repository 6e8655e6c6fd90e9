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
    opacity: !enabled ? Theme.opacityDisabled : 1
    Accessible.name: text

    indicator: Rectangle {
        width: 16
        height: 16
        y: (box.height - height) / 2
        radius: Theme.radiusCell
        color: box.checked ? Theme.yellow : Theme.boxFill
        border.width: box.checked ? 0 : Theme.hairlineWidth
        border.color: box.visualFocus ? Theme.yellow : Theme.boxBorder

        // The tick, drawn as two strokes.
        Canvas {
            anchors.fill: parent
            visible: box.checked
            onPaint: {
                const c = getContext("2d")
                c.reset()
                c.strokeStyle = Theme.ink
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
        color: Theme.white
        font.pixelSize: Theme.textBody
        verticalAlignment: Text.AlignVCenter
    }
}
