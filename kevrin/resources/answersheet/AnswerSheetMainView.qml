// The teacher's answer-sheet control panel: the state of the sheet, its buttons and the
// list of participants. The widget side reads the object names below.
import QtQuick 2.12
import QtQuick.Controls 2.12

Rectangle {
    id: root
    objectName: "answerSheetRoot"
    width: 144
    height: 614
    radius: 8
    color: "#FFFFFF"
    border.color: "#DAE2EC"
    border.width: 1

    property int page: -1
    property int action: 0

    // The participants' names, filled by the widget side.
    QtObject {
        id: userListModel
        objectName: "userListModel"
        property ListModel names: ListModel {}
        function insertUser(name) { names.append({"name": name}) }
        function clearUsers() { names.clear() }
    }

    // Drags the panel; the widget keeps it inside its window.
    MouseArea {
        id: drag
        objectName: "drag"
        anchors.fill: parent
        signal dragging(int dx, int dy)
        property point pressedAt
        onPressed: pressedAt = Qt.point(mouse.x, mouse.y)
        onPositionChanged: dragging(mouse.x - pressedAt.x, mouse.y - pressedAt.y)
    }

    component PanelButton: Rectangle {
        id: button
        signal clicked()
        property alias text: label.text
        width: 96
        height: 32
        radius: 16
        anchors.horizontalCenter: parent.horizontalCenter
        y: 144
        color: area.pressed ? "#029A93" : area.containsMouse ? "#22C4BC" : "#03B5AD"
        Text {
            id: label
            anchors.centerIn: parent
            color: "white"
            font.pixelSize: 14
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: button.clicked()
        }
    }

    Rectangle {
        id: closeButton
        objectName: "closeButton"
        signal clicked()
        x: 116
        y: 12
        width: 16
        height: 16
        radius: 8
        visible: root.action !== 1
        color: closeArea.containsMouse ? "#EEF1F5" : "transparent"
        Text { anchors.centerIn: parent; text: "\u00D7"; color: "#7F899A"; font.pixelSize: 14 }
        MouseArea { id: closeArea; anchors.fill: parent; hoverEnabled: true; onClicked: closeButton.clicked() }
    }

    Rectangle {
        id: paperIcon
        objectName: root.action === 1 ? "PeekPaperIcon" : root.action === 2 ? "CheckPaperIcon" : "DefaultPaperIcon"
        y: 34
        width: 56
        height: 64
        radius: 6
        anchors.horizontalCenter: parent.horizontalCenter
        color: root.action === 0 ? "#EEF1F5" : "#E5F7F6"
    }

    Text {
        objectName: "caption"
        y: 109
        anchors.horizontalCenter: parent.horizontalCenter
        font.pixelSize: 14
        color: "#7F899A"
        text: root.action === 1 ? "正在答题" : root.action === 2 ? "正在查阅" : "答题纸"
    }

    PanelButton { objectName: "startButton"; text: "开始答题"; visible: root.action === 0 }
    PanelButton { objectName: "checkButton"; text: "查阅"; visible: root.action === 1 }
    PanelButton { objectName: "finishButton"; text: "结束"; visible: root.action === 2 }

    Text {
        x: 23
        y: 213
        font.pixelSize: 12
        color: "#7F899A"
        text: "人员列表"
    }

    Rectangle {
        x: 17
        y: 240
        width: 110
        height: 357
        radius: 6
        color: "#F7F8F9"
        border.color: "#EEF1F5"
        border.width: 1

        ScrollView {
            id: userListView
            objectName: "userListView"
            signal userChanged(int page)
            anchors.fill: parent
            anchors.topMargin: 10
            anchors.leftMargin: 6
            anchors.rightMargin: 12
            anchors.bottomMargin: 10
            clip: true
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
                contentItem: Rectangle {
                    implicitWidth: 6
                    implicitHeight: 6
                    radius: 3
                    color: parent.pressed || parent.hovered ? "#CCCCCC" : "#E5E5E5"
                }
                background: Rectangle { implicitWidth: 3; color: "transparent" }
            }

            ListView {
                id: list
                objectName: "userList"
                spacing: 4
                currentIndex: root.page
                model: userListModel.names
                highlight: Rectangle {
                    width: 94
                    height: 26
                    radius: 4
                    color: "#03B5AD"
                    y: list.currentItem ? list.currentItem.y : 0
                    Behavior on y { NumberAnimation { duration: 250; easing.type: Easing.OutQuad } }
                }
                highlightFollowsCurrentItem: false
                delegate: Rectangle {
                    width: 94
                    height: 26
                    radius: 4
                    color: entryArea.containsMouse && !ListView.isCurrentItem ? "#E5E5E5" : "transparent"
                    Text {
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        font.pixelSize: 14
                        textFormat: Text.PlainText
                        text: model.name
                        color: root.action === 0 ? "#7F899A" : parent.ListView.isCurrentItem ? "white" : "#2E3D4B"
                    }
                    MouseArea {
                        id: entryArea
                        anchors.fill: parent
                        hoverEnabled: true
                        enabled: root.action !== 0
                        onClicked: {
                            list.currentIndex = index
                            userListView.userChanged(index)
                        }
                    }
                }
            }
        }
    }
}
