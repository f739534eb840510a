import QtQuick 2.12
import TestModule 1.0

Rectangle {
    id: root
    width: 200
    height: 100
    color: "white"
    property string label: "start"
    property var lastArgs: []
    property bool swSeen: helper.sw
    property alias hovered: area.containsMouse
    property alias badgeText: badge.text

    function greet(a, b) {
        lastArgs = [a, b]
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
    }

    Badge {
        id: badge
    }

    Item {
        objectName: "inner"
        property int counter: 0
        function bump(step) {
            counter += step
        }

        Item {
            objectName: "_tooltip_"
            x: 10
            y: 10
            width: 120
            height: 20
            property string tooltip: "hello tip"
            signal tooltipAboutToShow()
            signal tooltipAboutToHide()
        }
    }

    Item {
        objectName: "inner"
        property int counter: 100
    }
}
