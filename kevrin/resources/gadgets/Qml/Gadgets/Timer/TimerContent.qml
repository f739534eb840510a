import QtQuick 2.12
import VX.TimerGadget 1.0

// The countdown: the box of four digits above the owner's start and restart buttons.
Column {
    id: content
    property bool owner: false
    property bool hovered: false
    property int $clockTime: 0
    property int $clockStatus: TimerGadget.Default
    spacing: -5

    function setClockStatus(status) {
        $clockStatus = status
        if (status === TimerGadget.Finished)
            box.indicator.flash()
    }

    TimerBox {
        id: box
        objectName: "box"
        owner: content.owner
        status: content.$clockStatus
        onCountDownStarted: {
            if (content.owner)
                content.$clockTime = box.currentTime
            box.indicator.reset()
            content.$clockStatus = TimerGadget.Running
        }
        onCountDownFinished: {
            box.indicator.flash()
            content.$clockStatus = TimerGadget.Finished
        }
    }

    TimerFunctionButton {
        id: buttons
        objectName: "buttons"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: content.owner
        opacity: content.hovered ? 1 : 0
        valid: box.valid
        status: content.$clockStatus
        Behavior on opacity { NumberAnimation { duration: 200 } }
        onRestartButtonClicked: {
            box.setValue(content.$clockTime)
            box.indicator.reset()
            content.$clockStatus = TimerGadget.Default
        }
    }
}
