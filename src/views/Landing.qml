import QtQuick
import Lumo.Views

// The welcome screen of an empty library: a pattern of 24 yellow bars on the right, the brand,
// the slogan, "选择素材" and the hint that files can be dropped here.
Item {
    id: landing
    required property Studio s
    clip: true

    readonly property real w: width
    readonly property real h: height

    Repeater {
        model: 24
        Rectangle {
            required property int index
            readonly property real m: index / 23
            x: 0.56 * landing.w + m * landing.w * 0.61
            y: (Math.sin(-3.4 * m) * 0.52 + 0.74) * landing.h - 0.18 * landing.h
            width: 0.014 * landing.w
            height: 0.36 * landing.h
            rotation: 0.3 * 180 / Math.PI
            antialiasing: true
            color: Theme.yellow
            opacity: Math.sin(2.7 * m) * (1 - Theme.opacityPatternTail) + Theme.opacityPatternTail
        }
    }

    Column {
        anchors.left: parent.left
        anchors.leftMargin: 0.085 * landing.w
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0

        Brand {
            objectName: "landingBrand"
            size: Math.min(0.071 * landing.w, Theme.brandMaxSize)
            color: Theme.yellow
        }
        Item { width: 1; height: 12 }
        Text {
            textFormat: Text.PlainText
            objectName: "slogan"
            text: "剪掉惯性。"
            color: Theme.white
            font.family: "Noto Sans CJK SC"
            font.pixelSize: Theme.textSlogan
            font.weight: Font.DemiBold
        }
        Item { width: 1; height: 46 }
        Action {
            objectName: "pickMedia"
            text: "选择素材"
            symbol: "plus"
            bright: true
            onClicked: landing.s.pick()
        }
        Item { width: 1; height: 14 }
        Text {
            textFormat: Text.PlainText
            text: "或将视频和照片拖到这里"
            color: Theme.muted
            font.pixelSize: Theme.textLabel
        }
    }
}
