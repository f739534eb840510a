import QtQuick 2.12

// A ring that closes one degree at a time over the answering time.
Canvas {
    id: ring
    property int progress: 0
    property int totalTime: 5
    property bool running: false
    signal stopped()
    width: 114
    height: 114

    onProgressChanged: requestPaint()
    onPaint: {
        var ctx = getContext("2d")
        ctx.reset()
        if (progress <= 0)
            return
        ctx.lineWidth = 3
        ctx.strokeStyle = "#1AA5FF"
        ctx.lineCap = "round"
        var start = -Math.PI / 2
        ctx.beginPath()
        ctx.arc(width / 2, height / 2, 114 / 2 - 1.5, start, start - progress * Math.PI / 180, true)
        ctx.stroke()
    }

    Timer {
        interval: Math.max(1, ring.totalTime * 1000 / 360)
        repeat: true
        running: ring.running && ring.progress < 360
        onTriggered: {
            ring.progress += 1
            if (ring.progress >= 360) {
                stop()
                ring.stopped()
            }
        }
    }
}
