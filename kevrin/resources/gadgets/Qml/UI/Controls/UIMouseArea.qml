import QtQuick 2.12

// A hover-aware mouse area over its target, the parent unless set.
MouseArea {
    property Item target: parent
    readonly property bool hovered: containsMouse
    anchors.fill: target
    hoverEnabled: true
}
