import QtQuick 2.12

Column {
    // The loader that holds this entry, with its model values.
    readonly property Item entry: parent
    width: parent ? parent.width : 0
    Item { width: 1; height: 5 }
    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        radius: 4
        color: "#80000000"
        width: notice.implicitWidth + 18
        height: notice.implicitHeight + 10
        Text {
            id: notice
            objectName: "noticeText"
            x: 9
            y: 5
            textFormat: Text.PlainText
            text: entry.messageText
            font.pixelSize: 12
            color: "#ff4f4f"
            wrapMode: Text.NoWrap
        }
    }
    Item { width: 1; height: 5 }
}
