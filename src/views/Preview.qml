import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import QtQuick.Templates as T
import Lumo.Views as Lumo

// The preview: the picture (the player, or the photo on show) and the transport row.
ColumnLayout {
    id: preview
    required property Lumo.Studio s
    // The full-screen button was clicked: the window should enter or leave full screen.
    signal fullScreenRequested()
    spacing: 0

    Rectangle {
        id: picture
        objectName: "picture"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.leftMargin: Theme.pictureLeft
        Layout.rightMargin: Theme.pictureRight
        Layout.topMargin: Theme.pictureTop
        color: Theme.picture
        clip: true

        Lumo.Screen {
            id: screen
            objectName: "screen"
            anchors.fill: parent
            visible: !preview.s.transport.hasPhoto
            player: preview.s.transport.mediaPlayer
        }

        Image {
            objectName: "photo"
            anchors.fill: parent
            visible: preview.s.transport.hasPhoto
            fillMode: Image.PreserveAspectFit
            asynchronous: false
            cache: false
            smooth: true
            source: preview.s.transport.photoPicture
        }

        MouseArea {
            objectName: "pictureClick"
            anchors.fill: parent
            onClicked: if (preview.s.transport.duration > 0) preview.s.transport.toggle()
        }

        // An HLG or PQ source plays as stored until its preview copy (converted as the movie
        // converts it) is ready; this says how far the copy is, in the corner of the picture
        // itself (not of the bars beside a portrait clip).
        Rectangle {
            objectName: "convertingNote"
            x: screen.output.contentRect.x + Theme.transportInset
            y: screen.output.contentRect.y + Theme.transportInset
            visible: preview.s.mode !== "version" && preview.s.transport.converting >= 0
            width: convertingText.implicitWidth + 2 * Theme.controlPadding
            height: convertingText.implicitHeight + Theme.controlPadding
            radius: Theme.radiusCell
            color: Theme.overlay
            Text {
                id: convertingText
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: "正在准备 HDR 预览 " + Math.floor(preview.s.transport.converting * 100) + "%"
                color: Theme.white
                font.pixelSize: Theme.textBody
            }
        }

        // A version whose movie was let go to keep the working folder small plays nothing until
        // its plan is rendered again.
        Lumo.Action {
            objectName: "regenerateButton"
            anchors.centerIn: parent
            visible: preview.s.mode === "version" && !!preview.s.current && preview.s.current.pruned
            enabled: preview.s.jobs.busy === ""
            bright: true
            text: "重新生成"
            onClicked: preview.s.regenerate()
        }
    }

    RowLayout {
        objectName: "transport"
        Layout.fillWidth: true
        Layout.preferredHeight: Theme.transportHeight
        Layout.leftMargin: Theme.pictureLeft + Theme.transportInset
        Layout.rightMargin: Theme.pictureRight + Theme.transportInset
        spacing: Theme.transportSpacing

        T.AbstractButton {
            id: play
            objectName: "playButton"
            Layout.preferredWidth: 24
            Layout.preferredHeight: Theme.iconButtonHeight
            focusPolicy: Qt.NoFocus
            enabled: preview.s.transport.duration > 0
            opacity: enabled ? (down ? Theme.opacityPressed : 1) : Theme.opacityDisabled
            contentItem: Item {
                Symbol {
                    anchors.centerIn: parent
                    name: preview.s.transport.playing ? "pause.fill" : "play.fill"
                    size: Theme.symbolSize
                }
            }
            background: Item {}
            onClicked: preview.s.transport.toggle()
            Accessible.name: preview.s.transport.playing ? "暂停" : "播放"
        }

        Text {
            textFormat: Text.PlainText
            objectName: "positionText"
            text: Format.timecode(preview.s.transport.position)
            color: Theme.white
            font.family: Format.digitsFamily
            font.pixelSize: Theme.textBody
        }

        T.Slider {
            id: slider
            objectName: "positionSlider"
            Layout.fillWidth: true
            Layout.preferredHeight: 20
            focusPolicy: Qt.NoFocus
            from: 0
            to: Math.max(preview.s.transport.duration, 0.01)
            value: preview.s.transport.position
            enabled: preview.s.transport.duration > 0
            live: true
            onMoved: preview.s.transport.seek(value)
            opacity: enabled ? 1 : Theme.opacityDisabled

            background: Item {
                x: slider.leftPadding
                y: slider.topPadding + slider.availableHeight / 2 - height / 2
                width: slider.availableWidth
                height: Theme.sliderTrack
                Rectangle {
                    anchors.fill: parent
                    radius: Theme.radiusTrack
                    color: Theme.track
                }
                Rectangle {
                    width: slider.visualPosition * parent.width
                    height: parent.height
                    radius: Theme.radiusTrack
                    color: Theme.yellow
                }
            }
            handle: Rectangle {
                x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
                y: slider.topPadding + slider.availableHeight / 2 - height / 2
                width: Theme.sliderHandle
                height: Theme.sliderHandle
                radius: Theme.sliderHandle / 2
                color: slider.pressed ? Theme.lightYellow : Theme.white
            }
        }

        Text {
            textFormat: Text.PlainText
            objectName: "durationText"
            text: Format.timecode(preview.s.transport.duration)
            color: Theme.muted
            font.family: Format.digitsFamily
            font.pixelSize: Theme.textBody
        }

        IconButton {
            objectName: "muteButton"
            symbol: preview.s.transport.muted ? "speaker.slash" : "speaker.wave.2"
            help: "预览静音"
            onClicked: preview.s.transport.muted = !preview.s.transport.muted
        }

        IconButton {
            objectName: "fullScreenButton"
            readonly property bool fullScreen: preview.Window.visibility === Window.FullScreen
            symbol: fullScreen ? "arrow.down.right.and.arrow.up.left"
                               : "arrow.up.left.and.arrow.down.right"
            help: fullScreen ? "退出全屏" : "全屏"
            onClicked: preview.fullScreenRequested()
        }
    }
}
