import QtQuick
import QtQuick.Templates as T

// A sheet over the window: a modal panel hanging from the top centre that holds one view.
// `content` is the view's component; the view may call `sheet.close()` (it gets `sheet` as a
// property when it declares one). `dismissed()` tells that it closed, however that happened.
T.Popup {
    id: sheet
    property Component content
    readonly property Item view: loader.item
    signal dismissed()

    parent: T.Overlay.overlay
    x: Math.round((parent.width - width) / 2)
    y: 0
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape
    padding: 0
    // A template popup does not size itself: the sheet is as large as the view it holds.
    implicitWidth: contentWidth + leftPadding + rightPadding
    implicitHeight: contentHeight + topPadding + bottomPadding

    T.Overlay.modal: Rectangle { color: Theme.sheetShade }

    background: Rectangle {
        color: Theme.ink
        border.color: Theme.hairline
        radius: Theme.radiusSheet
    }

    contentItem: Loader {
        id: loader
        focus: true
        sourceComponent: sheet.opened || sheet.visible ? sheet.content : null
        onLoaded: if (item.hasOwnProperty("sheet")) item.sheet = sheet
    }

    onClosed: dismissed()
}
