import QtQuick
import QtQuick.Templates as T

// A modal alert in the window's own style: a title, an optional message and its buttons, the
// first of them the default (Return picks it; Escape closes the alert like a cancel).
// `buttons` is a list of texts; `chosen(index)` tells which one was clicked, then it closes.
T.Popup {
    id: alert
    property string title
    property string message
    property var buttons: ["好"]
    // Buttons shown in red (a destructive choice), by index.
    property var destructive: []
    signal chosen(int index)

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape
    // A template popup does not size itself: as wide as given, as high as its content.
    width: Theme.alertWidth
    implicitHeight: contentHeight + topPadding + bottomPadding
    padding: Theme.alertPadding
    topPadding: 20

    function choose(index) {
        alert.chosen(index)
        alert.close()
    }

    T.Overlay.modal: Rectangle { color: Theme.alertShade }

    background: Rectangle {
        color: Theme.sheet
        radius: Theme.radiusAlert
        border.color: Theme.hairline
        border.width: Theme.hairlineWidth
    }

    contentItem: Column {
        spacing: Theme.rowSpacing
        focus: true
        Keys.onReturnPressed: alert.choose(0)
        Keys.onEnterPressed: alert.choose(0)

        Text {
            textFormat: Text.PlainText
            objectName: "alertTitle"
            width: alert.availableWidth
            text: alert.title
            color: Theme.white
            font.pixelSize: Theme.textTitle
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        Text {
            textFormat: Text.PlainText
            objectName: "alertMessage"
            width: alert.availableWidth
            visible: alert.message !== ""
            text: alert.message
            color: Theme.muted
            font.pixelSize: Theme.textBody
            lineHeight: 1.15
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 8 }
        Row {
            anchors.right: parent.right
            spacing: Theme.rowSpacing
            layoutDirection: Qt.RightToLeft
            Repeater {
                model: alert.buttons
                Action {
                    required property var modelData
                    required property int index
                    objectName: "alertButton_" + modelData
                    text: modelData
                    bright: index === 0
                    keyboard: true
                    labelColor: bright ? Theme.ink
                                       : (alert.destructive.indexOf(index) >= 0 ? Theme.destructive
                                                                                : Theme.white)
                    onClicked: alert.choose(index)
                }
            }
        }
    }
}
