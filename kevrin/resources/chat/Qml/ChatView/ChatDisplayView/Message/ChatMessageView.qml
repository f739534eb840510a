import QtQuick 2.12
import Classroom 1.0

ListView {
    id: view
    property bool newMessage: false
    clip: true
    model: ChatMessageModel { id: messages }
    delegate: ChatMessageDelegate {}

    // uid arrives as text: a 32-bit unsigned id does not fit a QML int.
    function insertMessage(id, type, name, message, identity) {
        insertMessageAt(messages.count, id, type, name, message, identity)
    }

    // row: where the entry goes (an own message waiting for the room stays last).
    function insertMessageAt(row, id, type, name, message, identity) {
        var atEnd = view.atYEnd || view.count === 0
        messages.insert(Math.min(row, messages.count),
                        { "id": id, "type": type, "name": name, "message": message, "identity": identity })
        if (atEnd || type !== ChatDisplayView.PeerChatMessage)
            view.positionViewAtEnd()
        else
            view.newMessage = true
    }

    function clearMessage() {
        messages.clear()
        view.newMessage = false
    }

    onAtYEndChanged: if (atYEnd) newMessage = false

    Image {
        id: newMessageButton
        objectName: "newMessageButton"
        width: 69
        height: 22
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        opacity: view.newMessage ? 1 : 0
        visible: opacity > 0
        source: buttonArea.pressed ? "qrc:/Image/ChatView/NewMessageButtonPressed.png"
              : buttonArea.containsMouse ? "qrc:/Image/ChatView/NewMessageButtonHovered.png"
              : "qrc:/Image/ChatView/NewMessageButton.png"
        Behavior on opacity { NumberAnimation { duration: 250 } }
        MouseArea {
            id: buttonArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: view.positionViewAtEnd()
        }
    }
}
