import QtQuick
import QtQuick.Window

// Close, minimise and maximise: the window's own controls at the header's leading edge (the
// window has no system title bar).
Row {
    id: buttons
    spacing: Theme.windowButtonSpacing
    readonly property var window: Window.window
    readonly property bool maximized: window !== null && window.visibility === Window.Maximized

    Repeater {
        model: [
            { name: "close", symbol: "window.close", help: "关闭" },
            { name: "minimize", symbol: "window.minimize", help: "最小化" },
            { name: "maximize", symbol: buttons.maximized ? "window.restore" : "window.maximize",
              help: buttons.maximized ? "还原" : "最大化" }
        ]
        MouseArea {
            id: button
            required property var modelData
            objectName: "window_" + modelData.name
            width: Theme.windowButtonSize
            height: Theme.windowButtonSize
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: modelData.help
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: button.pressed ? Theme.windowButtonPressed
                                      : (button.containsMouse ? Theme.windowButtonHovered
                                                              : Theme.windowButton)
            }
            Symbol {
                anchors.centerIn: parent
                visible: button.containsMouse
                name: button.modelData.symbol
                color: Theme.ink
                size: Theme.symbolWindow
            }
            onClicked: {
                const w = buttons.window
                if (!w)
                    return
                if (modelData.name === "close")
                    w.close()
                else if (modelData.name === "minimize")
                    w.showMinimized()
                else if (buttons.maximized)
                    w.showNormal()
                else
                    w.showMaximized()
            }
        }
    }
}
