import QtQuick 2.12
import UI.Controls 1.0

Item {
    id: page
    property Item race
    objectName: "startPage"

    Component.onCompleted: {
        race.disabled = false
        race.interactive = true
    }

    Connections {
        target: page.race
        function onButtonClicked() {
            page.race.interactive = false
            page.race.raceStarted()
        }
    }

    UIText {
        objectName: "caption"
        anchors.centerIn: parent
        face: page.race.font
        size: 20
        color: "#1AA5FF"
        caption: page.race.owner ? "开始抢答" : "抢答"
        SequentialAnimation on scale {
            running: !page.race.owner
            loops: Animation.Infinite
            NumberAnimation { from: 1.0; to: 1.2; duration: 500 }
            NumberAnimation { from: 1.2; to: 1.0; duration: 500 }
        }
    }
}
