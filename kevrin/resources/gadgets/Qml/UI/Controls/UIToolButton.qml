import QtQuick 2.12

// A 60 x 60 tool tile: icon above, caption below, a two-colour background by state.
Rectangle {
    id: tile
    property int btnId: 0
    property alias caption: label.caption
    property url defaultSource
    property url hoveredSource: defaultSource
    property url pressedSource: hoveredSource
    property color defaultBgColor: "transparent"
    property color defaultBgColor2: defaultBgColor
    property color hoveredBgColor: defaultBgColor
    property color hoveredBgColor2: hoveredBgColor
    property color pressedBgColor: hoveredBgColor
    property color pressedBgColor2: pressedBgColor
    property color defaultTextColor: "#333333"
    property color hoveredTextColor: defaultTextColor
    property color pressedTextColor: defaultTextColor
    readonly property bool pressed: mouse.pressed
    readonly property bool hovered: mouse.containsMouse
    signal buttonClicked(int btn_id)

    width: 60
    height: 60
    radius: 6
    gradient: Gradient {
        GradientStop {
            position: 0
            color: tile.pressed ? tile.pressedBgColor : (tile.hovered ? tile.hoveredBgColor : tile.defaultBgColor)
        }
        GradientStop {
            position: 1
            color: tile.pressed ? tile.pressedBgColor2 : (tile.hovered ? tile.hoveredBgColor2 : tile.defaultBgColor2)
        }
    }

    Image {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 8
        width: 26
        height: 26
        sourceSize: Qt.size(52, 52)
        source: tile.pressed ? tile.pressedSource : (tile.hovered ? tile.hoveredSource : tile.defaultSource)
    }
    UIText {
        id: label
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        size: 12
        color: tile.pressed ? tile.pressedTextColor : (tile.hovered ? tile.hoveredTextColor : tile.defaultTextColor)
    }
    UIMouseArea {
        id: mouse
        cursorShape: Qt.PointingHandCursor
        onClicked: tile.buttonClicked(tile.btnId)
    }
}
