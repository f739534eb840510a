import QtQuick 2.12

// The score cards of one notice in a centred row; a click flips a card once.
Rectangle {
    id: root
    objectName: "cardListView"
    width: 571
    height: 220
    color: "#f8f8f8"
    radius: 10

    property bool flipFinished: false
    readonly property int cardCount: cardModel.count

    signal cardClicked()
    signal signalCardFlipped(int score)

    function insertItem(score) {
        cardModel.append({ "score": score })
    }

    ScoreCardListModel {
        id: cardModel
    }

    Row {
        id: cardRow
        anchors.horizontalCenter: parent.horizontalCenter
        y: 20
        spacing: 12

        Repeater {
            model: cardModel

            delegate: Flipable {
                id: card
                objectName: "scoreCard" + index
                width: 104
                height: 145

                property bool flipped: false
                property bool flipDone: false

                front: Image {
                    anchors.centerIn: parent
                    source: "../../Image/Score/card_front.png"
                    width: sourceSize.width / 2
                    height: sourceSize.height / 2
                }
                back: Image {
                    anchors.centerIn: parent
                    source: "../../Image/Score/card_back.png"
                    width: sourceSize.width / 2
                    height: sourceSize.height / 2

                    Text {
                        id: scoreText
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 56
                        visible: card.flipDone
                        text: model.score
                        color: "#C17046"
                        font.pixelSize: 15
                        font.bold: true
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.top: scoreText.bottom
                        anchors.topMargin: 24
                        visible: card.flipDone
                        text: "获得积分"
                        color: "#C17046"
                        font.pixelSize: 12
                        font.bold: true
                    }
                }

                transform: Rotation {
                    id: rotation
                    origin.x: card.width / 2
                    origin.y: card.height / 2
                    axis.x: 0
                    axis.y: 1
                    axis.z: 0
                    angle: 0
                }

                states: State {
                    name: "back"
                    when: card.flipped
                    PropertyChanges { target: rotation; angle: 180 }
                }

                transitions: Transition {
                    NumberAnimation {
                        target: rotation
                        property: "angle"
                        duration: 150
                        loops: 3
                    }
                    onRunningChanged: {
                        if (!running && card.flipped && !card.flipDone) {
                            card.flipDone = true
                            root.flipFinished = true
                            root.signalCardFlipped(model.score)
                        }
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        if (card.flipped)
                            return
                        card.flipped = true
                        root.cardClicked()
                    }
                }
            }
        }
    }

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 187
        text: "恭喜你获得" + cardModel.count + "张奖卡"
        color: "#2E3D4B"
        font.pixelSize: 14
    }
}
