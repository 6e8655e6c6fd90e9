import QtQuick
import QtQuick.Templates as T

// A sheet over the window: a modal panel hanging from the top centre that holds one view.
// `content` is the view's component, made with the values in `properties`; the view may call
// `sheet.close()` (it gets `sheet` as a property when it declares one). `dismissed()` tells that it closed, however that happened.
T.Popup {
    id: sheet
    property Component content
    // Property values set on the view when it is made (a map of name to value).
    property var properties: ({})
    // The view shown (the content item is the Loader below).
    readonly property Item view: (contentItem as Loader)?.item as Item ?? null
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
        focus: true
        sourceComponent: sheet.opened || sheet.visible ? sheet.content : null
        onLoaded: {
            for (const name in sheet.properties)
                item[name] = sheet.properties[name]
            if (item.hasOwnProperty("sheet"))
                item.sheet = sheet
        }
    }

    onClosed: dismissed()
}
