import QtQuick 2.12
import QtGraphicalEffects 1.0
import UI.Controls 1.0
import "TimerFunction.js" as TimerFunction

// A digit with its mirror image below it, seen through a soft blur.
Item {
    id: image
    property int digit: 0
    property bool hovered: false
    width: 22
    height: 35

    UIImage2X {
        id: face
        source: TimerFunction.numberSource(image.digit)
    }

    UIImage2X {
        id: shadow
        y: 35
        visible: false
        source: TimerFunction.shadowSource(image.digit)
    }

    Loader {
        y: 35
        width: 22
        height: 35
        // The software backend draws no shaders: the mirror image is left out there.
        active: !image.hovered && GraphicsInfo.api !== GraphicsInfo.Software && GraphicsInfo.api !== GraphicsInfo.Unknown
        sourceComponent: FastBlur {
            source: shadow
            radius: 8
        }
    }
}
