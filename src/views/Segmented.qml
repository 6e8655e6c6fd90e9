import QtQuick
import QtQuick.Templates as T

// A segmented picker: one cell per option, the chosen one lit. `options` is a list of
// { text, value }; `value` is the chosen value; `activated(value)` tells a user's choice.
Rectangle {
    id: picker
    property var options: []
    property var value
    signal activated(var value)

    implicitWidth: 125
    implicitHeight: Theme.controlHeight
    radius: Theme.radiusField
    color: Theme.field
    border.color: Theme.hairline
    border.width: Theme.hairlineWidth
    opacity: enabled ? 1 : Theme.opacityDisabled

    Row {
        anchors.fill: parent
        anchors.margins: 2
        Repeater {
            model: picker.options
            T.AbstractButton {
                id: cell
                required property var modelData
                required property int index
                readonly property bool chosen: modelData.value === picker.value
                objectName: "segment_" + modelData.text
                width: (picker.width - 4) / picker.options.length
                height: picker.height - 4
                focusPolicy: Qt.NoFocus
                checkable: false
                checked: chosen
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: cell.modelData.text
                    color: Theme.white
                    font.pixelSize: Theme.textBody
                    font.weight: cell.chosen ? Font.DemiBold : Font.Normal
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: Theme.radiusCell
                    color: cell.chosen ? Theme.segment : (cell.down ? Theme.field : Theme.clear)
                }
                onClicked: if (!chosen) picker.activated(modelData.value)
                Accessible.role: Accessible.RadioButton
                Accessible.name: modelData.text
                Accessible.checked: chosen
            }
        }
    }
}
