pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Lumo.Views

// The list on the right, drawn from the Studio's strip model: the imported files in the sources
// view, the shots of the version on show otherwise (one row each, with its own picture id). A
// click selects a row; the selected row is kept in view.
Rectangle {
    id: strip
    required property Studio s
    readonly property bool versionMode: s.mode === "version"
    readonly property int count: s.strip.count

    implicitWidth: Theme.stripWidth
    color: Theme.listFill

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.stripMargin
        anchors.rightMargin: Theme.stripMargin
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            spacing: 8
            Text {
                textFormat: Text.PlainText
                objectName: "stripTitle"
                text: strip.versionMode ? "分镜" : "素材"
                color: Theme.white
                font.pixelSize: Theme.textHeading
                font.weight: Font.DemiBold
            }
            Text {
                textFormat: Text.PlainText
                objectName: "stripCount"
                text: Format.twoDigits(strip.count)
                color: Theme.muted
                font.family: Format.digitsFamily
                font.pixelSize: Theme.textBody
            }
            Item { Layout.fillWidth: true }
            IconButton {
                objectName: "removeFile"
                visible: !strip.versionMode && strip.s.versions.length === 0
                symbol: "trash"
                help: "从列表移除"
                onClicked: strip.s.remove()
            }
            IconButton {
                objectName: "viewSources"
                visible: strip.versionMode
                symbol: "photo.stack"
                help: "查看素材"
                onClicked: strip.s.show(-1, 0)
            }
        }

        ListView {
            id: rows
            objectName: "stripRows"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: Theme.rowSpacing
            model: strip.s.strip
            boundsBehavior: Flickable.StopAtBounds
            bottomMargin: 16
            T.ScrollBar.vertical: T.ScrollBar {
                id: bar
                policy: T.ScrollBar.AlwaysOn
                visible: rows.contentHeight > rows.height
                width: 7
                padding: 1
                contentItem: Rectangle {
                    implicitWidth: 5
                    radius: Theme.radiusScrollBar
                    color: bar.pressed ? Theme.scrollBarPressed : Theme.scrollBar
                }
            }

            delegate: T.AbstractButton {
                id: row
                required property int index
                required property string picture
                required property string title
                required property string extension
                required property int frames
                readonly property bool chosen: index === strip.s.selected
                readonly property color ink: chosen ? Theme.yellow : Theme.white
                objectName: "row_" + index
                width: rows.width
                implicitHeight: Theme.rowHeight
                focusPolicy: Qt.NoFocus
                onClicked: strip.s.select(index)
                Accessible.role: Accessible.ListItem
                Accessible.name: first.text

                background: Rectangle {
                    color: row.chosen ? Theme.selectedRow : Theme.clear
                }

                // The picture, then the title and the detail.
                Row {
                    height: row.height
                    spacing: Theme.rowGap
                    Image {
                        objectName: "thumb"
                        width: Theme.thumbWidth
                        height: Theme.rowHeight
                        fillMode: Image.PreserveAspectCrop
                        clip: true
                        cache: false
                        asynchronous: true
                        sourceSize.width: 2 * Theme.thumbWidth
                        sourceSize.height: 2 * Theme.rowHeight
                        source: row.picture
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        width: row.width - Theme.thumbWidth - Theme.rowGap - 6
                        spacing: Theme.symbolGap

                        TextMetrics {
                            id: fitted
                            font: first.font
                            elide: Text.ElideMiddle
                            // Two lines' worth, elided in the middle, then wrapped onto two lines.
                            elideWidth: 2 * (row.width - Theme.thumbWidth - Theme.rowGap - 6) - 12
                            text: strip.versionMode ? "" : row.title
                        }
                        Text {
                            textFormat: Text.PlainText
                            id: first
                            objectName: "rowTitle"
                            width: parent.width
                            text: strip.versionMode ? "镜头  " + Format.twoDigits(row.index + 1)
                                                    : fitted.elidedText
                            color: row.ink
                            font.pixelSize: Theme.textBody
                            font.weight: strip.versionMode ? Font.DemiBold : Font.Normal
                            wrapMode: Text.WrapAnywhere
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                        Text {
                            textFormat: Text.PlainText
                            objectName: "rowDetail"
                            text: strip.versionMode
                                  ? Format.shotSeconds(row.frames)
                                  : row.extension
                            color: Theme.muted
                            font.family: strip.versionMode ? Format.digitsFamily : first.font.family
                            font.pixelSize: strip.versionMode ? Theme.textBody : Theme.textTiny
                        }
                    }
                }

                Rectangle {
                    anchors.fill: parent
                    color: Theme.clear
                    border.width: Theme.rowBorder
                    border.color: row.chosen ? Theme.yellow : Theme.clear
                }
            }
        }
    }

    Connections {
        target: strip.s
        function onSelectedChanged() { rows.positionViewAtIndex(strip.s.selected, ListView.Contain) }
    }
}
