import QtQuick 2.12
import UI.Controls 1.0

// The race: a round button with one of four pages on it (start, prepare, process, finish).
Item {
    id: content
    property Item gadget
    readonly property bool owner: gadget ? gadget.$owner : false
    property string font: "微软雅黑"
    property bool disabled: false
    property bool interactive: false
    property string page: ""
    signal raceChosen()
    signal raceStarted()
    signal raceFinished()
    signal buttonClicked()

    width: button.width
    height: button.height

    function startRacing() {
        showPage(owner ? "prepare" : "process")
    }

    function finishRacing() {
        showPage("finish")
    }

    function restartRacing() {
        gadget.$raceWinnerId = 0
        gadget.$raceWinnerName = ""
        gadget.$raceTotalPeople = 0
        gadget.$raceCurrentPeople = 0
        showPage("start")
    }

    function triggerButtonClick() {
        if (interactive)
            buttonClicked()
    }

    function showPage(name) {
        page = name
        pageLoader.sourceComponent = name === "start" ? startPage
                                   : name === "prepare" ? preparePage
                                   : name === "process" ? processPage : finishPage
    }

    function onPrepareDone() {
        showPage(owner ? "process" : "start")
    }

    Component.onCompleted: showPage(owner ? "start" : "prepare")
    // The marks arrive after loading: a view marked owner starts on its own first page.
    onOwnerChanged: {
        if (page === "start" || page === "prepare")
            showPage(owner ? "start" : "prepare")
    }

    UIButton {
        id: button
        defaultSource: "Image/CircleButton.png"
        hoveredSource: "Image/CircleButtonHovered.png"
        pressedSource: "Image/CircleButtonPressed.png"
        disabledSource: "Image/CircleButtonPressed.png"
        disabled: content.disabled
        forceHovered: content.interactive && drag.containsMouse
        forcePressed: content.interactive && drag.pressed
    }

    Loader {
        id: pageLoader
        objectName: "pageLoader"
        anchors.fill: button
    }

    UIDragArea {
        id: drag
        objectName: "drag"
        target: button
        cursorShape: content.interactive ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    Component {
        id: startPage
        RaceStartView { race: content }
    }
    Component {
        id: preparePage
        RacePrepareView { race: content }
    }
    Component {
        id: processPage
        RaceProcessView { race: content }
    }
    Component {
        id: finishPage
        RaceFinishView { race: content }
    }
}
