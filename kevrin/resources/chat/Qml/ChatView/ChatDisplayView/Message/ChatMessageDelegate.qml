import QtQuick 2.12
import Classroom 1.0

Loader {
    id: entry
    x: 10
    width: ListView.view ? ListView.view.width - 20 : 0
    readonly property int messageType: model.type
    readonly property string messageName: model.name
    readonly property string messageText: model.message
    readonly property int messageIdentity: model.identity

    source: messageType === ChatDisplayView.MyChatMessage || messageType === ChatDisplayView.PeerChatMessage
            ? "Delegate/ChatUserMessageDelegate.qml"
            : messageType === ChatDisplayView.SystemChatMessage ? "Delegate/ChatSystemMessageDelegate.qml" : ""

    transformOrigin: messageType === ChatDisplayView.MyChatMessage ? Item.BottomRight
                   : messageType === ChatDisplayView.PeerChatMessage ? Item.BottomLeft : Item.Center

    ListView.onAdd: ParallelAnimation {
        NumberAnimation {
            target: entry; property: "scale"; from: 0; to: 1; duration: 250
            easing.type: entry.messageType === ChatDisplayView.SystemChatMessage ? Easing.OutBack : Easing.OutQuad
        }
        NumberAnimation {
            target: entry; property: "opacity"; from: 0; to: 1; duration: 250
            easing.type: entry.messageType === ChatDisplayView.SystemChatMessage ? Easing.OutBack : Easing.OutQuad
        }
    }
}
