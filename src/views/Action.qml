import QtQuick
import QtQuick.Templates as T

// The labelled button of every view: a dark fill, or the filled yellow variant when `bright`.
T.Button {
    id: action
    property bool bright: false
    property string symbol: ""
    // The label's colour; `ink` on bright buttons, white otherwise (a caller may tint it).
    property color labelColor: bright ? Colors.ink : LumoPalette.white

    // Reached with Tab (the alerts' buttons): a ring shows the focus, Return and Space press it.
    property bool keyboard: false

    readonly property color fill: !bright ? Colors.buttonFill
                                          : (down ? LumoPalette.darkYellow : Colors.yellow)

    implicitHeight: 38
    implicitWidth: Math.ceil(label.implicitWidth) + leftPadding + rightPadding
    leftPadding: 18
    rightPadding: 18
    topPadding: 0
    bottomPadding: 0
    focusPolicy: keyboard ? Qt.TabFocus : Qt.NoFocus
    hoverEnabled: true
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    font.pixelSize: 14
    font.weight: Font.DemiBold

    opacity: !enabled ? 0.38 : (down && !bright ? 0.7 : 1)
    scale: down ? 0.98 : 1

    contentItem: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight
        Row {
            id: label
            anchors.centerIn: parent
            spacing: 7
            Symbol {
                visible: action.symbol !== ""
                name: action.symbol
                color: action.labelColor
                size: 15
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                textFormat: Text.PlainText
                text: action.text
                font: action.font
                color: action.labelColor
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    background: Rectangle {
        implicitHeight: 38
        radius: 7
        color: action.fill
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: -3
            radius: 10
            color: Colors.clear
            border.width: 2
            border.color: Colors.yellow
            visible: action.keyboard && action.visualFocus
        }
    }

    Accessible.name: text
}
