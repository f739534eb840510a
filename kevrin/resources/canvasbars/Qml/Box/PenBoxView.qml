import QtQuick 2.12

// Pen: line widths and colours.
BoxView {
    id: root
    signal widthChosen(int width)
    signal colorChosen(color color)

    content: Column {
        spacing: 8
        BoxButtonGroup {
            objectName: "widthGroup"
            box: root
            rows: 1
            columns: 4
            columnSpacing: 2
            values: [2, 4, 8, 14]
            names: ["Width1Button", "Width2Button", "Width3Button", "Width4Button"]
            defaultValue: 4
            onPicked: root.widthChosen(value)
        }
        BoxSeparator { box: root }
        BoxColorGroup {
            objectName: "colorGroup"
            box: root
            onPicked: root.colorChosen(value)
        }
    }
}
