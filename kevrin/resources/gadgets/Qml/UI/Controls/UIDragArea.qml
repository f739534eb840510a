import QtQuick 2.12

// Reports a press, the pointer's offset from it while the left button is held, and the
// release followed by clicked(); the host decides whether the release was a click.
UIMouseArea {
    id: area
    property point pressPoint: Qt.point(0, 0)
    signal dragBegun(int x, int y)
    signal dragging(int x, int y)
    signal dragFinished(int x, int y)
    signal clicked()

    acceptedButtons: Qt.LeftButton
    onPressed: {
        pressPoint = Qt.point(mouse.x, mouse.y)
        area.dragBegun(mouse.x, mouse.y)
    }
    onPositionChanged: {
        if (mouse.buttons & Qt.LeftButton)
            area.dragging(mouse.x - pressPoint.x, mouse.y - pressPoint.y)
    }
    onReleased: {
        area.dragFinished(mouse.x, mouse.y)
        area.clicked()
    }
}
