import QtQuick 2.12
import UI.Controls 1.0

// A line of a menu box.
Rectangle {
    id: item
    property Item box
    property alias caption: label.caption
    signal clicked()
    width: 80
    height: 20
    radius: 2
    color: mouse.pressed ? "#03B5AD" : (mouse.containsMouse ? (box && box.dark ? "#3E3E3E" : "#F0F0F0") : "transparent")

    UIText {
        id: label
        x: 4
        anchors.verticalCenter: parent.verticalCenter
        size: 12
        color: mouse.pressed ? "#FFFFFF" : (item.box && item.box.dark ? "#FFFFFF" : "#333333")
    }
    UIMouseArea {
        id: mouse
        cursorShape: Qt.PointingHandCursor
        onClicked: item.clicked()
    }
}
