import QtQuick
import Lumo.Views

// The assistant's button, first in the header's right-hand group: "Zephra" with the sparkles
// symbol, both yellow, on the dark button fill. A click pauses the player and asks for the
// assistant's sheet (`requested`); the window shows the sheet while its `directing` is set.
Action {
    id: button
    property Studio studio: null
    signal requested()

    text: "Zephra"
    symbol: "sparkles"
    labelColor: Theme.yellow
    readonly property string help: studio !== null && studio.active >= 0 ? "只修改选中的镜头"
                                                                         : "用 Zephra 剪辑"
    Accessible.description: help

    onClicked: {
        if (studio !== null)
            studio.transport.pause()
        requested()
    }

    Tip {
        visible: button.hovered && button.enabled
        text: button.help
    }
}
