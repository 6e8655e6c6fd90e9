import QtQuick
import QtQuick.Shapes

// The word-and-mark logo at type size `size`: the mark, "Orvik" in Chivo Black, "Lumo" in the
// system font. Always at its natural size: it never shrinks or wraps.
Row {
    id: brand
    property real size: Theme.brandSize
    property color color: Theme.white

    readonly property alias mark: mark
    readonly property alias orvik: orvik
    readonly property alias lumo: lumo

    spacing: 0.21 * size

    Item {
        // The mark's square and 0.16 × size of space after it.
        width: 1.18 * brand.size + 0.16 * brand.size
        height: 1.18 * brand.size
        anchors.verticalCenter: parent.verticalCenter
        Accessible.ignored: true

        Shape {
            id: mark
            width: 1.18 * brand.size
            height: width
            layer.enabled: true
            layer.samples: 4
            layer.smooth: true
            ShapePath {
                fillColor: Theme.yellow
                strokeColor: Theme.clear
                strokeWidth: 0
                PathMultiline {
                    paths: LumoMark.polylines(Qt.rect(0, 0, mark.width, mark.height))
                }
            }
        }
    }

    Text {
        textFormat: Text.PlainText
        id: orvik
        anchors.verticalCenter: parent.verticalCenter
        text: "Orvik"
        color: brand.color
        wrapMode: Text.NoWrap
        font.family: "Chivo Black"
        font.weight: Font.Black
        font.pixelSize: brand.size
        font.letterSpacing: -0.08 * brand.size
    }

    Text {
        textFormat: Text.PlainText
        id: lumo
        anchors.verticalCenter: parent.verticalCenter
        text: "Lumo"
        color: brand.color
        wrapMode: Text.NoWrap
        font.pixelSize: brand.size
        font.weight: Font.DemiBold
        font.letterSpacing: -0.055 * brand.size
    }
}
