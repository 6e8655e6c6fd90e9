import QtQuick
import QtQuick.Templates as T

// The labelled button of every view: a dark fill, or the filled yellow variant when `bright`.
T.Button {
    id: action
    property bool bright: false
    property string symbol: ""
    // The label's colour; `ink` on bright buttons, white otherwise (a caller may tint it).
    property color labelColor: bright ? Theme.ink : Theme.white

    // Reached with Tab (the alerts' buttons): a ring shows the focus, Return and Space press it.
    property bool keyboard: false

    readonly property color fill: !bright ? Theme.buttonFill
                                          : (down ? Theme.darkYellow : Theme.yellow)

    implicitHeight: Theme.buttonHeight
    implicitWidth: Math.ceil(label.implicitWidth) + leftPadding + rightPadding
    leftPadding: Theme.buttonPadding
    rightPadding: Theme.buttonPadding
    topPadding: 0
    bottomPadding: 0
    focusPolicy: keyboard ? Qt.TabFocus : Qt.NoFocus
    hoverEnabled: true
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    font.pixelSize: Theme.textLabel
    font.weight: Font.DemiBold

    opacity: !enabled ? Theme.opacityDisabled : (down && !bright ? Theme.opacityPressed : 1)
    scale: down ? 0.98 : 1

    contentItem: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight
        Row {
            id: label
            anchors.centerIn: parent
            spacing: Theme.symbolGap
            Symbol {
                visible: action.symbol !== ""
                name: action.symbol
                color: action.labelColor
                size: Theme.symbolButton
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
        implicitHeight: Theme.buttonHeight
        radius: Theme.radiusButton
        color: action.fill
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: -Theme.focusRingGap
            radius: Theme.radiusSheet
            color: Theme.clear
            border.width: Theme.focusRingWidth
            border.color: Theme.yellow
            visible: action.keyboard && action.visualFocus
        }
    }

    Accessible.name: text
}
