import QtQuick 2.12
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import "Message"

ScrollView {
    id: root
    objectName: "RootObject"
    width: 270
    height: 261
    horizontalScrollBarPolicy: Qt.ScrollBarAlwaysOff
    verticalScrollBarPolicy: Qt.ScrollBarAsNeeded

    style: ScrollViewStyle {
        transientScrollBars: false
        incrementControl: Item {}
        decrementControl: Item {}
        scrollBarBackground: Rectangle { implicitWidth: 5; color: "transparent" }
        handle: Rectangle {
            implicitWidth: 5
            radius: 3
            color: styleData.hovered || styleData.pressed ? "#b1b1b1" : "#7b7b7b"
        }
    }

    ChatMessageView {
        id: messageView
        objectName: "chatMessageView"
        width: root.viewport.width
        height: root.viewport.height
    }
}
