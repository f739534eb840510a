import QtQuick 2.12
import "Emotion"

Image {
    id: root
    objectName: "RootObject"
    source: "qrc:/Image/ChatView/ChatEmotionFrame.png"
    width: 264
    height: 166
    property real rootScale: 0.2
    opacity: 0.2
    transform: Scale { origin.x: 23; origin.y: 153; xScale: root.rootScale; yScale: root.rootScale }

    signal emotionChosen(int id)
    signal showAnimationBegun()
    signal hideAnimationFinished()

    function show() {
        hideAnimation.stop()
        root.showAnimationBegun()
        showAnimation.start()
    }
    function hide() {
        showAnimation.stop()
        hideAnimation.start()
    }
    function reset() { box.reset() }

    ParallelAnimation {
        id: showAnimation
        NumberAnimation { target: root; property: "opacity"; to: 1; duration: 100; easing.type: Easing.OutQuad }
        NumberAnimation { target: root; property: "rootScale"; to: 1; duration: 100; easing.type: Easing.OutQuad }
    }
    SequentialAnimation {
        id: hideAnimation
        ParallelAnimation {
            NumberAnimation { target: root; property: "opacity"; to: 0.2; duration: 100 }
            NumberAnimation { target: root; property: "rootScale"; to: 0.2; duration: 100 }
        }
        ScriptAction { script: root.hideAnimationFinished() }
    }

    ChatEmotionBox {
        id: box
        objectName: "emotionBox"
        x: 13
        y: 13
        width: root.width - 13
        height: root.height - 13 - 20
        onChosen: root.emotionChosen(id)
    }
}
