import QtQuick 2.12
import UI.Controls 1.0

// The frame of every class tool: the tool's content ("main") at the bottom left, the close
// button at the top right, and the show, close and shake animations.
Item {
    id: root
    property bool $owner: false
    property bool $hovered: false
    property bool $observer: false
    default property Item content
    readonly property int margin: 10
    property real shakeOffset: 0
    property bool closing: false
    property real closeBend: 0
    property real closeMini: 0

    signal aboutToShow()
    signal aboutToClose()
    signal aboutToDestroy()

    width: holder.width + closeButton.width + 20
    height: holder.height + closeButton.height + 20

    onContentChanged: {
        if (content)
            content.parent = holder
    }

    function show() {
        hideAnimation.stop()
        showAnimation.restart()
    }

    function close() {
        if (closing)
            return
        closing = true
        showAnimation.stop()
        if ($owner && !$observer)
            closeAnimation.start()
        else
            hideAnimation.start()
    }

    function shake() {
        shakeAnimation.restart()
    }

    Item {
        id: holder
        objectName: "holder"
        x: root.margin + root.shakeOffset
        y: root.height - root.margin - height
        width: root.content ? root.content.width : 0
        height: root.content ? root.content.height : 0
        scale: 0
        opacity: 0
    }

    Loader {
        id: effectLoader
        x: holder.x
        y: holder.y
        width: holder.width
        height: holder.height
        // The software backend draws no shaders; the animation still runs without it.
        active: GraphicsInfo.api !== GraphicsInfo.Software && GraphicsInfo.api !== GraphicsInfo.Unknown
        sourceComponent: GadgetCloseEffect {
            sourceItem: holder
            bend: root.closeBend
            mini: root.closeMini
        }
    }

    UIButton {
        id: closeButton
        objectName: "closeButton"
        x: root.width - root.margin - width
        y: root.margin
        visible: root.$owner
        defaultSource: "Image/CloseButton.png"
        hoveredSource: "Image/CloseButtonHovered.png"
        pressedSource: "Image/CloseButtonPressed.png"
        opacity: root.$hovered || closeAnimation.running ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
        onClicked: root.aboutToClose()
    }

    SequentialAnimation {
        id: showAnimation
        ScriptAction { script: root.aboutToShow() }
        ParallelAnimation {
            NumberAnimation { target: holder; property: "scale"; from: 0; to: 1; duration: 500; easing.type: Easing.OutBack }
            NumberAnimation { target: holder; property: "opacity"; from: 0; to: 1; duration: 500; easing.type: Easing.OutBack }
        }
    }

    SequentialAnimation {
        id: hideAnimation
        ParallelAnimation {
            NumberAnimation { target: holder; property: "scale"; from: 1; to: 0; duration: 500; easing.type: Easing.InBack }
            NumberAnimation { target: holder; property: "opacity"; from: 1; to: 0; duration: 500; easing.type: Easing.InBack }
        }
        ScriptAction { script: root.aboutToDestroy() }
    }

    SequentialAnimation {
        id: closeAnimation
        ScriptAction {
            script: {
                if (effectLoader.item)
                    effectLoader.item.takeover()
                else
                    holder.opacity = 0
            }
        }
        ParallelAnimation {
            NumberAnimation { target: root; property: "closeBend"; from: 0; to: 1; duration: 300; easing.type: Easing.InOutSine }
            NumberAnimation { target: root; property: "closeMini"; from: 0; to: 1; duration: 300; easing.type: Easing.InOutSine }
        }
        ParallelAnimation {
            NumberAnimation { target: closeButton; property: "scale"; from: 1; to: 0; duration: 200; easing.type: Easing.OutQuad }
            NumberAnimation { target: closeButton; property: "opacity"; from: 1; to: 0; duration: 200; easing.type: Easing.OutQuad }
        }
        ScriptAction { script: root.aboutToDestroy() }
    }

    SpringAnimation {
        id: shakeAnimation
        target: root
        property: "shakeOffset"
        from: root.margin
        to: 0
        damping: 0.2
        mass: 5
        spring: 5
        duration: 1000
    }
}
