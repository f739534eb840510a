import QtQuick 2.12

// Praise: reward cards and the ranking.
BoxView {
    id: root
    property bool praiseCardButtonVisible: false
    property bool praiseListButtonVisible: false
    signal praiseCardButtonClicked()
    signal praiseListButtonClicked()

    content: Column {
        spacing: 4
        BoxMenuItem {
            objectName: "praiseCardItem"
            box: root
            visible: root.praiseCardButtonVisible
            caption: "发奖卡"
            onClicked: root.praiseCardButtonClicked()
        }
        BoxMenuItem {
            objectName: "praiseListItem"
            box: root
            visible: root.praiseListButtonVisible
            caption: "点赞排行"
            onClicked: root.praiseListButtonClicked()
        }
    }
}
