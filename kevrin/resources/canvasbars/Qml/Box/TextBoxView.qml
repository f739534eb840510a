import QtQuick 2.12

// Text: sizes and colours.
BoxView {
    id: root
    signal sizeChosen(int size)
    signal colorChosen(color color)

    content: Column {
        spacing: 8
        BoxButtonGroup {
            objectName: "sizeGroup"
            box: root
            rows: 1
            columns: 4
            columnSpacing: 2
            values: [40, 50, 60, 70]
            names: ["Size1Button", "Size2Button", "Size3Button", "Size4Button"]
            defaultValue: 50
            onPicked: root.sizeChosen(value)
        }
        BoxSeparator { box: root }
        BoxColorGroup {
            objectName: "colorGroup"
            box: root
            onPicked: root.colorChosen(value)
        }
    }
}
