import QtQuick 2.12
import UI.Controls 1.0

// Answering: the owner sees the count of answers inside the ring that runs down the
// answering time; the others see the waiting dots.
Item {
    id: page
    property Item race
    objectName: "processPage"

    Component.onCompleted: {
        race.disabled = !race.owner
        race.interactive = false
    }

    RaceProgress {
        id: ring
        objectName: "ring"
        anchors.centerIn: parent
        visible: page.race.owner
        running: page.race.owner
        totalTime: page.race.gadget.$raceTotalTime
        onStopped: page.race.raceFinished()
    }

    Column {
        anchors.centerIn: parent
        spacing: 1
        visible: page.race.owner
        UIText {
            objectName: "count"
            anchors.horizontalCenter: parent.horizontalCenter
            face: page.race.font
            size: 20
            color: "#1AA5FF"
            caption: page.race.gadget.$raceCurrentPeople + "/" + page.race.gadget.$raceTotalPeople
        }
        UIText {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 14
            color: "#7F899A"
            caption: "抢答中"
        }
    }

    UIText {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        visible: !page.race.owner
        size: 24
        color: "#7F899A"
        caption: "抢答中"
    }

    RaceIndicator {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 96
        visible: !page.race.owner
    }
}
