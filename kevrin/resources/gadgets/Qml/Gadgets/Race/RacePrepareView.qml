import QtQuick 2.12
import UI.Controls 1.0

// Counts down the preparation seconds, one number a second.
Item {
    id: page
    property Item race
    property int number: race.gadget.$racePrepareTime
    objectName: "preparePage"

    Component.onCompleted: {
        race.disabled = false
        race.interactive = false
        if (number > 0)
            step.start()
        else
            Qt.callLater(page.race.onPrepareDone)
    }

    UIText {
        id: digit
        objectName: "number"
        anchors.centerIn: parent
        face: page.race.font
        size: 58
        color: "#1AA5FF"
        caption: page.number
    }

    SequentialAnimation {
        id: step
        ParallelAnimation {
            NumberAnimation { target: digit; property: "scale"; from: 1.7; to: 1.0; duration: 300; easing.type: Easing.OutQuad }
            NumberAnimation { target: digit; property: "opacity"; from: 0.5; to: 1.0; duration: 300; easing.type: Easing.OutQuad }
        }
        PauseAnimation { duration: 400 }
        ParallelAnimation {
            NumberAnimation { target: digit; property: "scale"; from: 1.0; to: 0.0; duration: 300; easing.type: Easing.OutQuad }
            NumberAnimation { target: digit; property: "opacity"; from: 1.0; to: 0.5; duration: 300; easing.type: Easing.OutQuad }
        }
        onFinished: {
            if (page.number > 1) {
                page.number -= 1
                step.start()
            } else {
                page.race.onPrepareDone()
            }
        }
    }
}
