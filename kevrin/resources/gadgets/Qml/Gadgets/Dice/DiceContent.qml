import QtQuick 2.12
import UI.Controls 1.0

// The dice: a face on a round button. Owners click it to roll; a roll runs the tumbling
// frames, then shows the number with a small bump.
Item {
    id: content
    property bool owner: false
    property bool rolling: false
    property int face: 1
    property int frame: 0
    property int target: 1
    signal diceClicked()

    width: button.width
    height: button.height

    function modifyDice(n) {
        rollAnimation.stop()
        rolling = false
        face = n
        faceImage.source = "Image/" + n + ".png"
    }

    function playDice(n) {
        target = n
        rollAnimation.restart()
    }

    DiceButton {
        id: button
        disabled: !content.owner || content.rolling
        forceHovered: content.owner && drag.containsMouse
        forcePressed: content.owner && drag.pressed
    }

    UIImage2X {
        id: faceImage
        objectName: "face"
        anchors.centerIn: button
        source: "Image/1.png"
    }

    UIDragArea {
        id: drag
        objectName: "drag"
        target: button
        cursorShape: content.owner ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: {
            if (content.owner)
                content.diceClicked()
        }
    }

    SequentialAnimation {
        id: rollAnimation
        ScriptAction { script: content.rolling = true }
        SequentialAnimation {
            loops: 4
            ScriptAction { script: faceImage.source = "Image/Animation1.png" }
            PauseAnimation { duration: 80 }
            ScriptAction { script: faceImage.source = "Image/Animation2.png" }
            PauseAnimation { duration: 80 }
            ScriptAction { script: faceImage.source = "Image/Animation3.png" }
            PauseAnimation { duration: 80 }
        }
        ScriptAction {
            script: {
                content.face = content.target
                faceImage.source = "Image/" + content.target + ".png"
            }
        }
        NumberAnimation { target: faceImage; property: "scale"; from: 1.0; to: 1.2; duration: 200; easing.type: Easing.OutQuad }
        NumberAnimation { target: faceImage; property: "scale"; from: 1.2; to: 1.0; duration: 150; easing.type: Easing.OutQuad }
        ScriptAction { script: content.rolling = false }
    }
}
