import QtQuick 2.12
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4

ScrollView {
    id: box
    signal chosen(int id)
    horizontalScrollBarPolicy: Qt.ScrollBarAlwaysOff
    verticalScrollBarPolicy: Qt.ScrollBarAsNeeded
    function reset() {
        flickableItem.contentX = 0
        flickableItem.contentY = 0
    }
    style: ScrollViewStyle {
        transientScrollBars: false
        incrementControl: Item {}
        decrementControl: Item {}
        scrollBarBackground: Rectangle { implicitWidth: 5; color: "transparent" }
        handle: Rectangle {
            implicitWidth: 5
            radius: 3
            color: styleData.hovered || styleData.pressed ? "#b1b1b1" : "#7b7b7b"
        }
    }
    Grid {
        columns: 6
        rowSpacing: 3
        columnSpacing: 11
        Repeater {
            model: 48
            ChatEmotionDelegate {
                emotionId: index + 1
                onClicked: box.chosen(emotionId)
            }
        }
    }
}
