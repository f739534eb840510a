import QtQuick 2.12
import UI.Controls 1.0
import VX.TimerGadget 1.0

// Start while being set (and the time is not 0), restart when finished, else nothing;
// a change slides the old button up and the new one down.
Item {
    id: buttons
    property bool valid: false
    property int status: TimerGadget.Default
    readonly property string wanted: status === TimerGadget.Default && valid ? "start"
                                    : status === TimerGadget.Finished ? "restart" : ""
    property string current: wanted
    signal startButtonClicked()
    signal restartButtonClicked()
    width: 60
    height: 20
    clip: true

    onWantedChanged: swap.restart()

    UIButton {
        id: start
        objectName: "startButton"
        visible: buttons.current === "start"
        defaultSource: "Image/StartButton.png"
        hoveredSource: "Image/StartButtonHovered.png"
        pressedSource: "Image/StartButtonPressed.png"
        y: slider.y
        onClicked: buttons.startButtonClicked()
    }

    UIButton {
        id: restart
        objectName: "restartButton"
        visible: buttons.current === "restart"
        defaultSource: "Image/RestartButton.png"
        hoveredSource: "Image/RestartButtonHovered.png"
        pressedSource: "Image/RestartButtonPressed.png"
        y: slider.y
        onClicked: buttons.restartButtonClicked()
    }

    Item { id: slider; y: 0 }

    SequentialAnimation {
        id: swap
        NumberAnimation { target: slider; property: "y"; to: -buttons.height; duration: 250; easing.type: Easing.OutQuad }
        ScriptAction { script: buttons.current = buttons.wanted }
        NumberAnimation { target: slider; property: "y"; from: -buttons.height; to: 0; duration: 250; easing.type: Easing.OutQuad }
    }
}
