import QtQuick
import QtQuick.Window

// Close, minimise and maximise: the window's own controls at the header's leading edge (the
// window has no system title bar).
Row {
    id: buttons
    spacing: 8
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
            width: 14
            height: 14
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: modelData.help
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: button.pressed ? Colors.windowButtonPressed
                                      : (button.containsMouse ? Colors.windowButtonHovered
                                                              : Colors.windowButton)
            }
            Symbol {
                anchors.centerIn: parent
                visible: button.containsMouse
                name: button.modelData.symbol
                color: Colors.ink
                size: 10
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
