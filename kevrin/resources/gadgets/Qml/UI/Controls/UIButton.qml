import QtQuick 2.12

// A picture button: default, hovered (laid over), pressed and disabled pictures.
UIImage2X {
    id: button
    property bool disabled: false
    property bool forceHovered: false
    property bool forcePressed: false
    property url defaultSource
    property url hoveredSource: defaultSource
    property url pressedSource: hoveredSource
    property url disabledSource: defaultSource
    readonly property bool pressed: forcePressed || mouse.pressed
    readonly property bool hovered: forceHovered || mouse.containsMouse
    signal clicked()
    signal entered()
    signal leaved()

    source: disabled ? disabledSource : (pressed ? pressedSource : defaultSource)

    UIImage2X {
        anchors.centerIn: parent
        source: button.hoveredSource
        opacity: button.hovered && !button.disabled && !button.pressed ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }

    UIMouseArea {
        id: mouse
        enabled: !button.disabled
        cursorShape: button.disabled ? Qt.ArrowCursor : Qt.PointingHandCursor
        onClicked: button.clicked()
        onEntered: button.entered()
        onExited: button.leaved()
    }
}
