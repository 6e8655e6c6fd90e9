import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import QtQuick.Templates as T
import Lumo.Views

// The header, which is also the window's title bar: the window's own buttons in its leading
// 94, the brand, the movie's name, and the commands of the mode on the right. Dragging its
// background moves the window; a double click maximises or restores it.
Item {
    id: header
    required property Studio s
    // The brand was clicked: the application menu is wanted at `anchor`.
    signal menuRequested(Item anchor)
    // "新建影片" was clicked.
    signal newMovieRequested()
    readonly property bool hasFiles: s.mode !== "empty"
    readonly property int versionCount: s.versions.length
    // The first place of the right-hand group, for the assistant's button (a component).
    property Component assistant: null

    implicitHeight: Theme.headerHeight

    MouseArea {
        id: titleBar
        objectName: "titleBar"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        property point pressedAt
        property bool moving: false
        onPressed: mouse => { pressedAt = Qt.point(mouse.x, mouse.y); moving = false }
        onPositionChanged: mouse => {
            if (!moving && pressed
                    && Math.abs(mouse.x - pressedAt.x) + Math.abs(mouse.y - pressedAt.y) > 3) {
                moving = true
                const w = header.Window.window
                if (w)
                    w.startSystemMove()
            }
        }
        onDoubleClicked: {
            const w = header.Window.window
            if (!w)
                return
            if (w.visibility === Window.Maximized)
                w.showNormal()
            else
                w.showMaximized()
        }
    }

    WindowButtons {
        id: windowButtons
        x: Theme.windowButtonsX
        anchors.verticalCenter: parent.verticalCenter
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.headerLead
        anchors.rightMargin: Theme.headerTrail
        spacing: Theme.headerSpacing

        Item {
            Layout.alignment: Qt.AlignVCenter
            Layout.minimumWidth: brand.implicitWidth
            Layout.preferredWidth: brand.implicitWidth
            implicitHeight: brand.implicitHeight
            Brand {
                id: brand
                objectName: "headerBrand"
                size: Theme.brandSize
                color: Theme.white
            }
            // A click on the brand opens the application menu.
            MouseArea {
                objectName: "brandMenu"
                anchors.fill: parent
                onClicked: header.menuRequested(brand)
                Accessible.role: Accessible.ButtonMenu
                Accessible.name: "菜单"
            }
        }

        Rectangle {
            visible: header.hasFiles
            Layout.preferredWidth: Theme.hairlineWidth
            Layout.preferredHeight: Theme.headerSeparatorHeight
            Layout.alignment: Qt.AlignVCenter
            color: Theme.hairline
        }

        PlainField {
            id: nameField
            objectName: "nameField"
            visible: header.hasFiles
            placeholderText: "影片名称"
            text: header.s.name
            font.pixelSize: Theme.textLabel
            font.weight: Font.Medium
            Layout.preferredWidth: 250
            Layout.maximumWidth: 250
            Layout.minimumWidth: 80
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            onTextEdited: header.s.name = text
        }

        Item { Layout.fillWidth: true }

        Row {
            objectName: "localLabel"
            visible: !header.hasFiles
            spacing: Theme.symbolGap
            Layout.alignment: Qt.AlignVCenter
            Symbol {
                name: "internaldrive"
                color: Theme.muted
                size: Theme.symbolSize
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                textFormat: Text.PlainText
                text: "本地剪辑"
                color: Theme.muted
                font.pixelSize: Theme.textBody
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        Loader {
            id: assistantSlot
            objectName: "assistantSlot"
            active: header.hasFiles && header.assistant !== null
            visible: active
            sourceComponent: header.assistant
            Layout.alignment: Qt.AlignVCenter
        }

        Picker {
            id: versionsMenu
            objectName: "versionsMenu"
            visible: header.hasFiles && header.versionCount > 0
            Layout.preferredWidth: 100
            Layout.alignment: Qt.AlignVCenter
            model: {
                const labels = ["原始素材"]
                for (let n = 1; n <= header.versionCount; ++n)
                    labels.push("版本 " + n)
                return labels
            }
            currentIndex: header.s.active + 1
            displayText: header.s.active < 0 ? "原始素材" : "版本 " + (header.s.active + 1)
            onActivated: index => header.s.show(index - 1, 0)
        }

        IconButton {
            objectName: "newMovie"
            visible: header.hasFiles
            symbol: "plus.square"
            help: "新建影片"
            Layout.alignment: Qt.AlignVCenter
            onClicked: header.newMovieRequested()
        }

        Action {
            objectName: "addMedia"
            visible: header.hasFiles && header.s.active < 0
            text: "添加素材"
            symbol: "plus"
            Layout.alignment: Qt.AlignVCenter
            onClicked: header.s.pick()
        }

        Action {
            objectName: "exportMovie"
            visible: header.hasFiles && header.s.active >= 0
            text: "导出 MP4"
            symbol: "square.and.arrow.up"
            bright: true
            Layout.alignment: Qt.AlignVCenter
            onClicked: header.s.exportMovie()
        }
    }
}
