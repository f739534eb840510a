import QtQuick 2.12
import UI.Controls 1.0
import VX.TimerGadget 1.0

// Four digits: tens of minutes, minutes, tens of seconds, seconds.
UIImage2X {
    id: box
    property bool owner: false
    property int status: TimerGadget.Default
    property int tickInterval: 1000
    property alias indicator: indicator
    readonly property int currentTime: (u0.value * 10 + u1.value) * 60 + u2.value * 10 + u3.value
    readonly property bool valid: currentTime !== 0
    readonly property bool editable: owner && status === TimerGadget.Default
    signal countDownStarted()
    signal countDownFinished()

    source: "Image/Box.png"

    function setValue(time) {
        var t = Math.max(0, Math.min(3599, Math.floor(time)))
        var minutes = Math.floor(t / 60)
        var seconds = t % 60
        u0.setNumber(Math.floor(minutes / 10))
        u1.setNumber(minutes % 10)
        u2.setNumber(Math.floor(seconds / 10))
        u3.setNumber(seconds % 10)
    }

    function startCountingDown() {
        ticker.start()
    }

    function countDown() {
        // Each digit that wraps from its lowest to its highest lowers the next one left.
        if (!u3.lower())
            return
        if (!u2.lower())
            return
        if (!u1.lower())
            return
        u0.lower()
    }

    Timer {
        id: ticker
        objectName: "ticker"
        interval: box.tickInterval
        repeat: true
        onRunningChanged: running ? box.countDownStarted() : box.countDownFinished()
        onTriggered: {
            if (box.currentTime !== 0)
                box.countDown()
            if (box.currentTime === 0)
                stop()
        }
    }

    UIDragArea {
        id: drag
        objectName: "drag"
    }

    Row {
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        TimerUnit { id: u0; objectName: "unit0"; maximum: 5; editable: box.editable }
        Item { width: 4; height: 1 }
        TimerUnit { id: u1; objectName: "unit1"; maximum: 9; editable: box.editable }
        Item { width: 17; height: 1 }
        TimerUnit { id: u2; objectName: "unit2"; maximum: 5; editable: box.editable }
        Item { width: 4; height: 1 }
        TimerUnit { id: u3; objectName: "unit3"; maximum: 9; editable: box.editable }
    }

    Text {
        x: 16 + 28 * 2 + 4 + 17 / 2 - width / 2
        anchors.verticalCenter: parent.verticalCenter
        text: ":"
        font.pixelSize: 28
        font.bold: true
        color: "#5b6577"
    }

    TimerIndicator {
        id: indicator
        objectName: "indicator"
        x: 152
        y: 14
    }
}
