import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Lumo.Views

// The music under the next cut, in the sources footer: "音乐" asks the open panel for a track;
// once one is chosen the box shows its name (elided in the middle, whole in the tooltip) with a
// button that removes it (a click on the name chooses another), and the mix picker stands
// beside it (the clips' own sound under the music: 原声, 平衡 or 音乐).
RowLayout {
    id: music
    required property Studio s
    // A narrow footer: the mix picker takes less room, for the name's sake.
    property bool compact: false
    readonly property bool chosen: s.music.path !== ""
    readonly property var limits: s.limits

    spacing: Theme.rowSpacing
    // A chosen track's name takes what room the footer has, up to its whole length (at most
    // kLongest); "音乐" alone takes its own.
    readonly property int kLongest: 320
    Layout.fillWidth: chosen
    Layout.maximumWidth: implicitWidth
    // Compact, it asks for nothing and takes whatever room is left (at least its minimum).
    Layout.preferredWidth: compact ? 0 : -1

    T.AbstractButton {
        id: box
        objectName: "musicButton"
        Layout.fillWidth: music.chosen
        // With a track, room for a few characters of its name besides the note and the ×.
        Layout.minimumWidth: music.chosen ? Math.min(Theme.musicNameRoom, implicitWidth) : implicitWidth
        Layout.maximumWidth: implicitWidth
        implicitHeight: Theme.controlHeight
        implicitWidth: Math.min(music.kLongest,
                                Math.ceil(implicitContentWidth) + leftPadding + rightPadding)
        leftPadding: Theme.controlPadding
        rightPadding: music.chosen ? 2 : Theme.controlPadding
        focusPolicy: Qt.NoFocus
        hoverEnabled: true
        opacity: enabled ? 1 : Theme.opacityDisabled
        onClicked: music.s.pickMusic()

        contentItem: RowLayout {
            spacing: Theme.symbolGap
            Symbol {
                name: "music.note"
                color: music.chosen ? Theme.yellow : Theme.white
                size: Theme.symbolButton
                // A layout sizes by the implicit size, which is the picture's (twice as large).
                Layout.preferredWidth: size
                Layout.preferredHeight: size
                Layout.alignment: Qt.AlignVCenter
            }
            Text {
                objectName: "musicName"
                textFormat: Text.PlainText
                text: music.chosen ? music.s.music.name : "音乐"
                color: Theme.white
                font.pixelSize: Theme.textBody
                elide: Text.ElideMiddle
                verticalAlignment: Text.AlignVCenter
                // Where the window is too narrow for even a few characters, the box keeps its
                // note and its remove button (the name stays in the tooltip) rather than a lone
                // ellipsis.
                opacity: !music.chosen || width >= font.pixelSize * 3 ? 1 : 0
                Layout.fillWidth: music.chosen
                Layout.alignment: Qt.AlignVCenter
            }
            IconButton {
                objectName: "removeMusic"
                visible: music.chosen
                symbol: "xmark"
                help: "移除音乐"
                color: Theme.muted
                implicitWidth: Theme.controlHeight - 4
                implicitHeight: Theme.controlHeight - 4
                Layout.alignment: Qt.AlignVCenter
                onClicked: music.s.removeMusic()
            }
        }

        background: Rectangle {
            radius: Theme.radiusField
            color: box.down ? Theme.segment : Theme.field
            border.color: Theme.hairline
            border.width: Theme.hairlineWidth
        }

        Tip {
            visible: box.hovered
            text: music.chosen ? music.s.music.name : "为影片选一首背景音乐"
        }

        Accessible.role: Accessible.Button
        Accessible.name: music.chosen ? "音乐：" + music.s.music.name : "音乐"
    }

    Picker {
        id: mixPicker
        objectName: "mixPicker"
        visible: music.chosen
        Layout.preferredWidth: music.compact ? Theme.mixWidthCompact : Theme.mixWidth
        readonly property var mixes: music.limits.mixes
        model: mixes
        currentIndex: mixes.indexOf(music.s.music.mix)
        displayText: music.s.music.mix
        onActivated: index => music.s.music.mix = mixes[index]
        hoverEnabled: true
        Tip {
            visible: mixPicker.hovered && !mixPicker.popup.visible
            text: "音乐之下素材原声的音量"
        }
        Accessible.name: "素材原声"
    }
}
