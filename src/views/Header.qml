import QtQuick
import QtQuick.Layouts
import QtQuick.Window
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
    // The assistant's button was clicked: its sheet is wanted.
    signal assistantRequested()
    readonly property bool hasFiles: s.mode !== "empty"
    readonly property int versionCount: s.versions.length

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

        ZephraButton {
            objectName: "zephraButton"
            visible: header.hasFiles
            studio: header.s
            Layout.alignment: Qt.AlignVCenter
            onRequested: header.assistantRequested()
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

        // "导出 MP4", with the arrow of its menu joined to it: the movie, or its edit list.
        Row {
            visible: header.hasFiles && header.s.active >= 0
            spacing: Theme.splitGap
            Layout.alignment: Qt.AlignVCenter
            Action {
                objectName: "exportMovie"
                text: "导出 MP4"
                symbol: "square.and.arrow.up"
                bright: true
                onClicked: header.s.exportMovie()
            }
            Action {
                id: exportMore
                objectName: "exportMenuButton"
                symbol: "chevron.down"
                bright: true
                leftPadding: Theme.splitPadding
                rightPadding: Theme.splitPadding
                Accessible.name: "更多导出方式"
                Accessible.role: Accessible.ButtonMenu
                onClicked: exportMenu.popup(exportMore, exportMore.width - exportMenu.width,
                                            exportMore.height + 8)
                Tip {
                    visible: exportMore.hovered && !exportMenu.visible
                    text: "更多导出方式"
                }
            }
        }
    }

    ExportMenu {
        id: exportMenu
        objectName: "exportMenu"
        onExportMovie: header.s.exportMovie()
        onExportEditList: header.s.exportEditList()
    }
}
