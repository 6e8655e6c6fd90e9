import QtQuick
import QtQuick.Templates as T

// The window's small icon button: a symbol at 15 in a 30 × 32 frame that is clickable all over;
// `help` is its tooltip and its accessible name.
T.AbstractButton {
    id: control
    property string symbol
    property string help
    property color color: Theme.white

    implicitWidth: Theme.iconButtonWidth
    implicitHeight: Theme.iconButtonHeight
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    opacity: !enabled ? Theme.opacityDisabled : (down ? Theme.opacityPressed : 1)

    contentItem: Item {
        Symbol {
            anchors.centerIn: parent
            name: control.symbol
            color: control.color
            size: Theme.symbolSize
        }
    }
    background: Item {}

    Tip {
        visible: control.hovered && control.help !== ""
        text: control.help
    }

    Accessible.role: Accessible.Button
    Accessible.name: help
    Accessible.description: help
}
