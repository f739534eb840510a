import QtQuick 2.12
import UI.Controls 1.0

// The colour swatches: 2 rows of 4.
Grid {
    id: group
    property Item box
    property var colors: ["#EC3450", "#1D1E20", "#48BD32", "#A429CA", "#3381FF", "#D8D8D8", "#FFCC01", "#FF8787"]
    property string defaultValue: "#EC3450"
    property string current: defaultValue
    signal picked(color value)
    rows: 2
    columns: 4
    columnSpacing: 2

    Repeater {
        model: group.colors
        Rectangle {
            objectName: "color_" + modelData
            width: 18
            height: 18
            radius: 4
            color: modelData === group.current ? "#03B5AD"
                 : (mouse.containsMouse ? (group.box && group.box.dark ? "#3E3E3E" : "#EEF1F5") : "transparent")
            Rectangle {
                anchors.centerIn: parent
                width: 12
                height: 12
                radius: 2
                color: modelData
                border.width: 1
                border.color: "#FFFFFF"
            }
            UIMouseArea {
                id: mouse
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    group.current = modelData
                    group.picked(modelData)
                }
            }
        }
    }

    Connections {
        target: group.box
        function onReseted() { group.current = group.defaultValue }
    }
}
