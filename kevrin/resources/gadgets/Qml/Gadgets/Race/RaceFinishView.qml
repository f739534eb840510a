import QtQuick 2.12
import UI.Controls 1.0

// The result: the winner's name, or nobody; the owner's click confirms it.
Item {
    id: page
    property Item race
    readonly property string winner: race.gadget.$raceWinnerName
    objectName: "finishPage"

    Component.onCompleted: {
        race.interactive = race.owner
        race.disabled = !race.owner && winner === ""
        if (winner !== "")
            bump.start()
    }

    Connections {
        target: page.race
        function onButtonClicked() {
            page.race.interactive = false
            page.race.raceChosen()
        }
    }

    UIText {
        id: name
        objectName: "winnerName"
        anchors.centerIn: parent
        visible: page.winner !== ""
        // The whole name across the button's face: smaller type before any cut.
        width: page.width * 0.76
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 11
        elide: Text.ElideRight
        hCenter: true
        face: page.race.font
        size: 20
        color: "#1AA5FF"
        caption: page.winner
        SequentialAnimation {
            id: bump
            NumberAnimation { target: name; property: "scale"; from: 1.0; to: 1.2; duration: 250 }
            NumberAnimation { target: name; property: "scale"; from: 1.2; to: 1.0; duration: 200 }
        }
    }

    Column {
        anchors.centerIn: parent
        visible: page.winner === ""
        UIText {
            objectName: "nobody"
            anchors.horizontalCenter: parent.horizontalCenter
            size: 20
            color: page.race.owner ? "#1AA5FF" : "#7F899A"
            caption: "无人抢答"
        }
        UIText {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: page.race.owner
            size: 14
            color: "#7F899A"
            caption: "重新开始"
        }
    }
}
