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
    width: 340
    implicitHeight: contentHeight + topPadding + bottomPadding
    padding: 22
    topPadding: 20

    function choose(index) {
        alert.chosen(index)
        alert.close()
    }

    T.Overlay.modal: Rectangle { color: Colors.alertShade }

    background: Rectangle {
        color: Colors.sheet
        radius: 12
        border.color: Colors.hairline
        border.width: 1
    }

    contentItem: Column {
        spacing: 10
        focus: true
        Keys.onReturnPressed: alert.choose(0)
        Keys.onEnterPressed: alert.choose(0)

        Text {
            textFormat: Text.PlainText
            objectName: "alertTitle"
            width: alert.availableWidth
            text: alert.title
            color: LumoPalette.white
            font.pixelSize: 15
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        Text {
            textFormat: Text.PlainText
            objectName: "alertMessage"
            width: alert.availableWidth
            visible: alert.message !== ""
            text: alert.message
            color: Colors.muted
            font.pixelSize: 13
            lineHeight: 1.15
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 8 }
        Row {
            anchors.right: parent.right
            spacing: 10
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
                    labelColor: bright ? Colors.ink
                                       : (alert.destructive.indexOf(index) >= 0 ? Colors.destructive
                                                                                : LumoPalette.white)
                    onClicked: alert.choose(index)
                }
            }
        }
    }
}
