import QtQuick 2.12
import UI.Controls 1.0

// Three dots fading in one after another, then out together.
Row {
    id: dots
    spacing: 8
    property var items: [d0, d1, d2]
    UICircle { id: d0; radius: 3; color: "#7F899A"; opacity: 0 }
    UICircle { id: d1; radius: 3; color: "#7F899A"; opacity: 0 }
    UICircle { id: d2; radius: 3; color: "#7F899A"; opacity: 0 }
    SequentialAnimation {
        running: dots.visible
        loops: Animation.Infinite
        NumberAnimation { target: d0; property: "opacity"; to: 1; duration: 500 }
        NumberAnimation { target: d1; property: "opacity"; to: 1; duration: 500 }
        NumberAnimation { target: d2; property: "opacity"; to: 1; duration: 500 }
        ParallelAnimation {
            NumberAnimation { target: d0; property: "opacity"; to: 0; duration: 500 }
            NumberAnimation { target: d1; property: "opacity"; to: 0; duration: 500 }
            NumberAnimation { target: d2; property: "opacity"; to: 0; duration: 500 }
        }
    }
}
