import QtQuick 2.12
import Classroom 1.0

Column {
    id: message
    // The loader that holds this entry, with its model values.
    readonly property Item entry: parent
    width: parent ? parent.width : 0
    readonly property bool own: entry.messageType === ChatDisplayView.MyChatMessage

    Item { width: 1; height: 5 }
    Row {
        spacing: 5
        anchors.right: message.own ? parent.right : undefined
        layoutDirection: message.own ? Qt.RightToLeft : Qt.LeftToRight
        // The sender's role as a badge sized to its word.
        Rectangle {
            objectName: "roleBadge"
            readonly property bool teacher: entry.messageIdentity === ChatDisplayView.TeacherIdentity
            visible: entry.messageIdentity === ChatDisplayView.TeacherIdentity
                     || entry.messageIdentity === ChatDisplayView.AssistantIdentity
            anchors.verticalCenter: parent.verticalCenter
            width: roleText.implicitWidth + 8
            height: roleText.implicitHeight + 2
            radius: 3
            color: teacher ? "#FF8C28" : "#3C8CE6"
            Text {
                id: roleText
                objectName: "roleText"
                anchors.centerIn: parent
                text: parent.teacher ? "老师" : "助教"
                font.pixelSize: 10
                color: "#ffffff"
            }
        }
        Text {
            objectName: "senderName"
            // A name is shown as typed, never as markup.
            textFormat: Text.PlainText
            text: entry.messageName
            font.bold: true
            font.pixelSize: 12
            color: entry.messageIdentity === ChatDisplayView.StudentIdentity ? "#e8e8e8" : "#ffffff"
            wrapMode: Text.NoWrap
        }
    }
    Item { width: 1; height: 4 }
    Rectangle {
        radius: 4
        color: message.own ? "#03B5AD" : "#b2000000"
        anchors.right: message.own ? parent.right : undefined
        width: body.width + 8
        height: body.height + 8
        Text {
            id: body
            objectName: "messageBody"
            x: 4
            y: 4
            width: Math.min(implicitWidth, 240)
            textFormat: Text.RichText
            text: entry.messageText
            color: "#ffffff"
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
    }
    Item { width: 1; height: 5 }
}
