import QtQuick 2.12
import UI.Controls 1.0

// A grid of picture buttons; the entry whose value is current shows its pressed picture.
Grid {
    id: group
    property Item box
    property var values: []
    property var names: []
    property int defaultValue: 0
    property int current: defaultValue
    signal picked(int value)

    Repeater {
        model: group.values.length
        UIButton {
            readonly property string base: "qrc:/Image/Shape" + (group.box && group.box.dark ? "Black" : "") + "/"
                                            + group.names[index]
            objectName: "choice_" + group.values[index]
            defaultSource: base + ".png"
            hoveredSource: base + "Hovered.png"
            pressedSource: base + "Pressed.png"
            forcePressed: group.values[index] === group.current
            onClicked: {
                group.current = group.values[index]
                group.picked(group.current)
            }
        }
    }

    Connections {
        target: group.box
        function onReseted() { group.current = group.defaultValue }
    }
}
