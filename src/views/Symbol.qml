import QtQuick

// One named symbol of the window, drawn from the desktop's icon theme in one colour (the names
// are the window's own; symbols.cpp maps each to a theme icon of the same meaning).
Image {
    id: symbol
    property string name
    property color color: Theme.white
    property real size: Theme.symbolSize

    width: size
    height: size
    // Drawn at twice the size, so it stays sharp on scaled screens too.
    sourceSize: Qt.size(Math.ceil(size * 2), Math.ceil(size * 2))
    source: name === "" ? "" : "image://symbol/" + String(color).replace("#", "") + "/" + name
    fillMode: Image.PreserveAspectFit
    smooth: true
    Accessible.ignored: true
}
