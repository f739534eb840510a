import QtQuick 2.12
import UI.Controls 1.0

// The red dot of a finished countdown.
UICircle {
    id: dot
    signal shown()
    signal hidden()
    radius: 5
    color: "#e7122c"
    visible: false
    opacity: 0
    Behavior on opacity { enabled: !blink.running; NumberAnimation { duration: 250 } }

    function flash() {
        dot.visible = true
        dot.shown()
        blink.restart()
    }

    function reset() {
        blink.stop()
        dot.hidden()
        dot.visible = false
        dot.opacity = 0
    }

    SequentialAnimation {
        id: blink
        SequentialAnimation {
            loops: 2
            NumberAnimation { target: dot; property: "opacity"; to: 1; duration: 400 }
            PauseAnimation { duration: 400 }
            NumberAnimation { target: dot; property: "opacity"; to: 0; duration: 400 }
        }
        NumberAnimation { target: dot; property: "opacity"; to: 1; duration: 400 }
    }
}
