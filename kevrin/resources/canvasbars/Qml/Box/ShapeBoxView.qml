import QtQuick 2.12

// Shapes: kind, line style, width and colour; the minimal box offers kind and style only.
BoxView {
    id: root
    signal shapeChosen(int shape)
    signal widthChosen(int width)
    signal styleChosen(int style)
    signal colorChosen(color color)

    content: Column {
        spacing: 8
        BoxButtonGroup {
            objectName: "shapeGroup"
            box: root
            rows: 3
            columns: 2
            rowSpacing: 8
            columnSpacing: 13
            values: [1, 2, 3, 4, 5, 6]
            names: ["Shape1Button", "Shape2Button", "Shape3Button", "Shape4Button", "Shape5Button", "Shape6Button"]
            defaultValue: 1
            onPicked: root.shapeChosen(value)
        }
        BoxSeparator { box: root }
        BoxButtonGroup {
            objectName: "styleGroup"
            box: root
            rows: 1
            columns: 2
            columnSpacing: 6
            values: [1, 2]
            names: ["Style1Button", "Style2Button"]
            defaultValue: 1
            onPicked: root.styleChosen(value)
        }
        BoxSeparator { box: root; visible: !root.$minimal }
        BoxButtonGroup {
            objectName: "widthGroup"
            box: root
            visible: !root.$minimal
            rows: 1
            columns: 4
            columnSpacing: 2
            values: [2, 4, 8, 14]
            names: ["Width1Button", "Width2Button", "Width3Button", "Width4Button"]
            defaultValue: 2
            onPicked: root.widthChosen(value)
        }
        BoxSeparator { box: root; visible: !root.$minimal }
        BoxColorGroup {
            objectName: "colorGroup"
            box: root
            visible: !root.$minimal
            onPicked: root.colorChosen(value)
        }
    }
}
