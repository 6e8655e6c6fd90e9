import QtQuick

// A file qmllint must refuse: `size` is reached unqualified from inside a delegate.
Item {
    property int size: 4
    Repeater {
        model: 2
        Item { width: size }
    }
}
