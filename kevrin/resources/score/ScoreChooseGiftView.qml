import QtQuick 2.12
import QtGraphicalEffects 1.0

// The gift carousel: the current gift sits in the middle; a click on it chooses it.
Rectangle {
    id: root
    objectName: "scoreChooseGiftView"
    width: 600
    height: 295
    color: "#f8f8f8"
    radius: 10

    property string gitemId: "-1"
    property int clickedIndex: -1
    property bool autoGLEnabled: false
    // Shader effects need OpenGL: the compatible mode and the software backend go without.
    readonly property bool effectsEnabled: !autoGLEnabled && GraphicsInfo.api !== GraphicsInfo.Software
    property alias currentIndex: pathView.currentIndex
    property alias count: giftModel.count

    signal selectedItemChanged(string itemId)

    function insertGift(itemId, name, url) {
        giftModel.append({ "itemId": itemId, "name": name, "url": url })
    }

    function updateImgUrl(itemId, url) {
        for (var i = 0; i < giftModel.count; ++i) {
            if (giftModel.get(i).itemId === itemId) {
                giftModel.setProperty(i, "url", url)
                return
            }
        }
    }

    function clearChoice() {
        gitemId = "-1"
        root.selectedItemChanged("-1")
        clickedIndex = -1
    }

    function clickItem(index) {
        if (index !== pathView.currentIndex)
            return
        if (index === clickedIndex) {
            clickedIndex = -1
            gitemId = "-1"
            root.selectedItemChanged("-1")
            return
        }
        clickedIndex = index
        gitemId = giftModel.get(index).itemId
        root.selectedItemChanged(gitemId)
    }

    function turn(steps) {
        if (steps < 0)
            pathView.incrementCurrentIndex()
        else
            pathView.decrementCurrentIndex()
    }

    ScoreGiftModel {
        id: giftModel
    }

    PathView {
        id: pathView
        objectName: "giftPathView"
        anchors.fill: parent
        model: giftModel
        pathItemCount: 7
        preferredHighlightBegin: 0.5
        preferredHighlightEnd: 0.5
        highlightRangeMode: PathView.StrictlyEnforceRange
        interactive: false
        onCurrentIndexChanged: root.clearChoice()

        path: Path {
            startX: 10
            startY: root.height / 2
            PathAttribute { name: "itemOpacity"; value: 0.2 }
            PathAttribute { name: "itemScale"; value: 0.5 }
            PathAttribute { name: "itemZ"; value: 0 }
            PathLine { x: root.width / 2; y: root.height / 2 }
            PathAttribute { name: "itemOpacity"; value: 1.5 }
            PathAttribute { name: "itemScale"; value: 1.0 }
            PathAttribute { name: "itemZ"; value: 100 }
            PathLine { x: root.width - 10; y: root.height / 2 }
            PathAttribute { name: "itemOpacity"; value: 0.2 }
            PathAttribute { name: "itemScale"; value: 0.5 }
            PathAttribute { name: "itemZ"; value: 0 }
        }

        delegate: Item {
            id: gift
            objectName: "gift" + index
            width: 180
            height: 250
            visible: PathView.onPath
            opacity: PathView.itemOpacity === undefined ? 1 : PathView.itemOpacity
            scale: PathView.itemScale === undefined ? 1 : PathView.itemScale
            z: PathView.itemZ === undefined ? 0 : PathView.itemZ

            readonly property bool isCurrent: PathView.isCurrentItem
            readonly property bool isClicked: index === root.clickedIndex

            Glow {
                anchors.fill: body
                source: body
                visible: root.effectsEnabled
                radius: 5
                spread: 0.1
                color: "#666666"
            }

            Rectangle {
                id: body
                anchors.fill: parent
                color: "white"
                radius: 6
                layer.enabled: root.effectsEnabled
                layer.effect: OpacityMask {
                    maskSource: Rectangle {
                        width: body.width
                        height: body.height
                        radius: 6
                    }
                }

                Image {
                    id: picture
                    objectName: "giftPicture"
                    width: 180
                    height: 180
                    fillMode: Image.PreserveAspectCrop
                    sourceSize.width: 360
                    sourceSize.height: 360
                    source: model.url
                }

                Rectangle {
                    y: 180
                    width: 180
                    height: 70
                    color: "white"

                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 11
                        text: model.name
                        textFormat: Text.PlainText
                        color: "#2e3d4b"
                        font.pixelSize: 14
                    }
                    Image {
                        x: 58
                        y: 40
                        width: 19
                        height: 11
                        visible: gift.isClicked
                        source: "../../Image/Score/selected.png"
                    }
                    Text {
                        x: 78
                        y: 36
                        visible: gift.isCurrent
                        text: gift.isClicked ? "已选择" : "选择"
                        color: "#03B5AD"
                        font.pixelSize: 12
                    }
                }
            }

            Rectangle {
                anchors.fill: parent
                visible: gift.isClicked
                color: "transparent"
                border.width: 2
                border.color: "#03B5AD"
                radius: 6
            }

            MouseArea {
                anchors.fill: parent
                cursorShape: gift.isCurrent ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: root.clickItem(index)
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        onWheel: root.turn(wheel.angleDelta.y / 240)
    }

    Image {
        id: leftArrow
        objectName: "leftArrow"
        x: 10
        y: 122
        width: 36
        height: 36
        source: leftArea.pressed ? "../../Image/Score/switch_left_pre.png"
              : leftArea.containsMouse ? "../../Image/Score/switch_left_hover.png"
              : "../../Image/Score/switch_left.png"
        MouseArea {
            id: leftArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: pathView.decrementCurrentIndex()
        }
    }

    Item {
        objectName: "rightArrow"
        x: 554
        y: 122
        width: 38
        height: 38
        Image {
            width: 36
            height: 36
            source: rightArea.pressed ? "../../Image/Score/switch_right_pre.png"
                  : rightArea.containsMouse ? "../../Image/Score/switch_right_hover.png"
                  : "../../Image/Score/switch_right.png"
        }
        MouseArea {
            id: rightArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: pathView.incrementCurrentIndex()
        }
    }
}
