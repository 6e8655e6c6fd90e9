import QtQuick
import QtQuick.Layouts
import Lumo.Views

// The footer: the supported formats and limits on the landing, the cut settings and
// "自动剪辑" in the sources view, the selected shot's caption and replacement in a version.
Item {
    id: footer
    required property Studio s
    readonly property bool hasFiles: s.mode !== "empty"
    readonly property bool versionMode: s.mode === "version"
    // The Studio's limits (a map: lengths, rhythms, …).
    readonly property var limits: s.limits
    // Narrow, with music chosen: room is made for the music's name (see Theme.footerRoomyWidth).
    readonly property bool compact: s.music.path !== "" && width < Theme.footerRoomyWidth
    readonly property string shotCaption: versionMode && s.current ? (s.current.captions[s.selected] || "") : ""

    implicitHeight: hasFiles ? Theme.footerHeight : Theme.footerHeightEmpty

    // Empty: formats and limits, in muted.
    RowLayout {
        objectName: "footerEmpty"
        visible: !footer.hasFiles
        anchors.fill: parent
        anchors.leftMargin: Theme.pageMargin
        anchors.rightMargin: Theme.pageMargin
        spacing: Theme.footerSpacing
        Text {
            textFormat: Text.PlainText
            text: "MOV   MP4   JPEG   PNG   HEIC"
            color: Theme.muted
            font.pixelSize: Theme.textSmall
            font.weight: Font.Medium
        }
        Item { Layout.fillWidth: true }
        Text {
            textFormat: Text.PlainText
            text: footer.limits.collectionLimits
            color: Theme.muted
            font.pixelSize: Theme.textBody
        }
    }

    // Sources: the settings of the next cut.
    RowLayout {
        objectName: "footerSources"
        visible: footer.hasFiles && !footer.versionMode
        anchors.fill: parent
        anchors.leftMargin: Theme.pageMargin
        anchors.rightMargin: Theme.pageMargin
        spacing: Theme.footerSpacing
        Text { textFormat: Text.PlainText; text: "画幅"; color: Theme.white; font.pixelSize: Theme.textBody }
        Segmented {
            objectName: "ratioPicker"
            // Compact, the pickers give the music's name and the toggles their room.
            Layout.preferredWidth: footer.compact ? 100 : 125
            options: footer.limits.ratios.map(name => ({ text: name, value: name }))
            value: footer.s.ratio
            onActivated: value => footer.s.ratio = value
        }
        Text { textFormat: Text.PlainText; text: "时长"; color: Theme.white; font.pixelSize: Theme.textBody }
        Picker {
            objectName: "lengthPicker"
            Layout.preferredWidth: footer.compact ? 76 : 84
            readonly property var lengths: footer.limits.lengths
            model: lengths.map(n => n + " 秒")
            currentIndex: lengths.indexOf(footer.s.length)
            displayText: footer.s.length + " 秒"
            onActivated: index => footer.s.length = lengths[index]
        }
        Text { textFormat: Text.PlainText; text: "节奏"; color: Theme.white; font.pixelSize: Theme.textBody }
        Segmented {
            objectName: "rhythmPicker"
            Layout.preferredWidth: footer.compact ? 135 : 175
            options: footer.limits.rhythms.map((name, value) => ({ text: name, value: value }))
            value: footer.s.rhythm
            onActivated: value => footer.s.rhythm = value
        }
        MusicControl { s: footer.s; compact: footer.compact }
        // Compact, the music's name takes the free room instead.
        Item { visible: !footer.compact; Layout.fillWidth: true }
        // How the next cut treats its footage: two toggles stacked, to leave the row its width.
        ColumnLayout {
            spacing: 4
            ZephraCheck {
                objectName: "skipPoorToggle"
                text: "避开废片"
                checked: footer.s.skipPoor
                onToggled: footer.s.skipPoor = checked
                implicitHeight: 18
                focusPolicy: Qt.TabFocus
                Layout.preferredWidth: contentItem.implicitWidth
            }
            ZephraCheck {
                objectName: "photoMotionToggle"
                text: "照片动效"
                checked: footer.s.photoMotion
                onToggled: footer.s.photoMotion = checked
                implicitHeight: 18
                focusPolicy: Qt.TabFocus
                Layout.preferredWidth: contentItem.implicitWidth
            }
        }
        Action {
            objectName: "cutButton"
            text: "自动剪辑"
            symbol: footer.compact ? "" : "wand.and.stars"
            bright: true
            onClicked: footer.s.make("cut")
        }
    }

    // A version: the selected shot's caption and its replacement.
    RowLayout {
        objectName: "footerVersion"
        visible: footer.versionMode
        anchors.fill: parent
        anchors.leftMargin: Theme.pageMargin
        anchors.rightMargin: Theme.pageMargin
        spacing: Theme.footerSpacing
        Text {
            textFormat: Text.PlainText
            objectName: "shotLabel"
            text: "镜头  " + Format.twoDigits(footer.s.selected + 1)
            color: Theme.yellow
            font.pixelSize: Theme.textLabel
            font.weight: Font.DemiBold
        }
        Rectangle {
            Layout.preferredWidth: Theme.hairlineWidth
            Layout.preferredHeight: Theme.separatorHeight
            color: Theme.hairline
        }
        PlainField {
            id: captionField
            objectName: "captionField"
            Layout.fillWidth: true
            placeholderText: "为这个镜头添加字幕"
            text: footer.s.caption
            font.pixelSize: Theme.textTitle
            onTextEdited: footer.s.caption = text
            // Return applies the caption, as the button does (the field lets go of the keys).
            onAccepted: if (applyCaption.enabled) applyCaption.clicked()
        }
        // What the version's making has to tell (not enough sharp footage for the guard).
        Text {
            objectName: "versionNotice"
            textFormat: Text.PlainText
            visible: text !== ""
            text: footer.versionMode && footer.s.current ? footer.s.current.notice : ""
            color: Theme.yellow
            font.pixelSize: Theme.textSmall
            wrapMode: Text.Wrap
            Layout.maximumWidth: 170
        }
        Action {
            id: applyCaption
            objectName: "applyCaption"
            text: "应用字幕"
            enabled: footer.versionMode && footer.s.caption !== footer.shotCaption
            onClicked: footer.s.make("caption")
        }
        Action {
            objectName: "replaceShot"
            text: "替换镜头"
            symbol: "arrow.triangle.2.circlepath"
            onClicked: footer.s.make("replace")
        }
    }
}
