import QtQuick 2.12

// A digit that slides to a new value: upwards when it rises, downwards when it falls.
Item {
    id: number
    property int value: 0
    property bool hovered: false
    property int shown: 0
    property int next: 0
    property bool rising: true
    width: 22
    height: 35
    clip: true

    function setNumber(n) {
        slide.stop()
        value = n
        shown = n
        current.y = 0
        current.opacity = 1
        incoming.opacity = 0
    }

    // A button's change is ignored while a slide runs; the countdown's (force) never is: it
    // cuts the running slide short.
    function change(n, up, force) {
        if (n === value)
            return
        if (slide.running) {
            if (!force)
                return
            setNumber(value)
        }
        value = n
        next = n
        rising = up
        slide.restart()
    }

    TimerNumberImage {
        id: current
        digit: number.shown
        hovered: number.hovered
    }

    TimerNumberImage {
        id: incoming
        digit: number.next
        hovered: number.hovered
        opacity: 0
    }

    SequentialAnimation {
        id: slide
        ParallelAnimation {
            NumberAnimation { target: current; property: "y"; from: 0; to: number.rising ? -58 : 58; duration: 350; easing.type: Easing.InOutCirc }
            NumberAnimation { target: current; property: "opacity"; from: 1; to: 0; duration: 350; easing.type: Easing.InOutCirc }
            NumberAnimation { target: incoming; property: "y"; from: number.rising ? 58 : -58; to: 0; duration: 350; easing.type: Easing.InOutCirc }
            NumberAnimation { target: incoming; property: "opacity"; from: 0; to: 1; duration: 350; easing.type: Easing.InOutCirc }
        }
        ScriptAction {
            script: {
                number.shown = number.next
                current.y = 0
                current.opacity = 1
                incoming.opacity = 0
            }
        }
    }
}
