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
    implicitHeight: 26
    radius: 6
    color: Colors.field
    border.color: Colors.hairline
    border.width: 1
    opacity: enabled ? 1 : 0.38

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
                    color: LumoPalette.white
                    font.pixelSize: 13
                    font.weight: cell.chosen ? Font.DemiBold : Font.Normal
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: 4
                    color: cell.chosen ? Colors.segment : (cell.down ? Colors.field : Colors.clear)
                }
                onClicked: if (!chosen) picker.activated(modelData.value)
                Accessible.role: Accessible.RadioButton
                Accessible.name: modelData.text
                Accessible.checked: chosen
            }
        }
    }
}
