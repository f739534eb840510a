import QtQuick 2.12
import UI.Controls 1.0

// One digit with its up and down buttons, which show while hovered.
Item {
    id: unit
    property int maximum: 9
    property int minimum: 0
    property bool editable: false
    property alias value: number.value
    readonly property bool hovered: hover.containsMouse && editable
    width: 28
    height: 78

    function setNumber(n) {
        number.setNumber(n)
    }

    // Counts down one; true when the digit wrapped from its lowest to its highest.
    function lower() {
        var wrapped = number.value <= minimum
        number.change(wrapped ? maximum : number.value - 1, false, true)
        return wrapped
    }

    UIMouseArea {
        id: hover
        acceptedButtons: Qt.NoButton
    }

    Column {
        spacing: 4
        UIButton {
            objectName: "up"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: unit.hovered
            defaultSource: "Image/UpButton.png"
            hoveredSource: "Image/UpButtonHovered.png"
            pressedSource: "Image/UpButtonPressed.png"
            onClicked: number.change(number.value >= unit.maximum ? unit.minimum : number.value + 1, true, false)
        }
        Rectangle {
            width: 28
            height: 46
            radius: 5
            color: unit.hovered ? "#eaeaea" : "#ffffff"
            TimerNumber {
                id: number
                anchors.centerIn: parent
                hovered: unit.hovered
            }
        }
        UIButton {
            objectName: "down"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: unit.hovered
            defaultSource: "Image/DownButton.png"
            hoveredSource: "Image/DownButtonHovered.png"
            pressedSource: "Image/DownButtonPressed.png"
            onClicked: number.change(number.value <= unit.minimum ? unit.maximum : number.value - 1, false, false)
        }
    }
}
