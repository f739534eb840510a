import QtQuick 2.12

// Base of the tool boxes: the content on a rounded card with an arrow that points at the
// box's button, to its right (a row) or above it (a column, "$vertical").
Loader {
    id: box
    property bool $minimal: false
    property bool $vertical: false
    property int $boardColor: 0
    property bool $saveDataEnable: false
    property Component content
    readonly property bool dark: $boardColor !== 0
    signal reseted()

    function reset() { reseted() }

    sourceComponent: Grid {
        columns: box.$vertical ? 1 : 2
        spacing: box.$vertical ? -2 : -1
        // In a row the arrow comes last, on the right; in a column it comes first, on top.
        layoutDirection: box.$vertical ? Qt.LeftToRight : Qt.RightToLeft
        horizontalItemAlignment: Grid.AlignHCenter
        verticalItemAlignment: Grid.AlignVCenter

        Item {
            width: box.$vertical ? arrow.height : arrow.width
            height: box.$vertical ? arrow.width : arrow.height
            z: 1
            Image {
                id: arrow
                anchors.centerIn: parent
                width: sourceSize.width / 2
                height: sourceSize.height / 2
                rotation: box.$vertical ? -90 : 0
                source: box.dark ? "qrc:/Image/ColorBlack/NewArrow.png" : "qrc:/Image/Color/NewArrow.png"
            }
        }
        Rectangle {
            width: body.width + 14
            height: body.height + 14
            radius: 7
            antialiasing: false
            color: box.dark ? "#555555" : "#FFFFFF"
            border.width: 1
            border.color: box.dark ? "#666666" : "#E5E5E5"
            Loader {
                id: body
                // Follows the content as its items come and go.
                width: item ? item.implicitWidth : 0
                height: item ? item.implicitHeight : 0
                anchors.centerIn: parent
                sourceComponent: box.content
            }
        }
    }
}
