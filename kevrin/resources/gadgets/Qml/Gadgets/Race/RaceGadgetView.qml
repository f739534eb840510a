import QtQuick 2.12
import ".."

GadgetView {
    id: gadgetRoot
    // A uid is unsigned 32-bit: held as a real, never as a QML int.
    property real $raceWinnerId: 0
    property string $raceWinnerName: ""
    property int $raceTotalTime: 5
    property int $racePrepareTime: 3
    property int $raceTotalPeople: 0
    property int $raceCurrentPeople: 0

    function increaseCurrentPeople() {
        $raceCurrentPeople += 1
    }

    RaceContent {
        objectName: "main"
        gadget: gadgetRoot
    }
}
