import QtQuick 2.12

Text {
    property alias face: text.font.family
    property alias size: text.font.pixelSize
    property alias caption: text.text
    property bool hCenter: false
    property bool vCenter: false
    id: text
    horizontalAlignment: hCenter ? Text.AlignHCenter : Text.AlignLeft
    verticalAlignment: vCenter ? Text.AlignVCenter : Text.AlignTop
}
