import QtQuick 2.12
import UI.Controls 1.0

// The class toolbox.
BoxView {
    id: root
    property bool praiseCardButtonVisible: false
    property bool praiseListButtonVisible: false
    signal diceButtonClicked()
    signal raceButtonClicked()
    signal clockButtonClicked()
    signal answerCardButtonClicked()
    signal answerSheetButtonClicked()
    signal screenShareButtonClicked()
    signal loadButtonClicked()
    signal saveButtonClicked()
    signal praiseListButtonClicked()
    signal rewardCardButtonClicked()

    content: Grid {
        columns: 3
        spacing: 7

        Repeater {
            model: [
                { name: "AnswerCard", caption: "答题卡", id: 104 },
                { name: "Clock", caption: "计时器", id: 103 },
                { name: "AnswerSheet", caption: "答题纸", id: 105 },
                { name: "Dice", caption: "掷骰子", id: 101 },
                { name: "Race", caption: "抢答器", id: 102 },
                { name: "ScreenShare", caption: "屏幕共享", id: 106 },
                { name: "BlackBoardImport", caption: "加载板书", id: 108 },
                { name: "BlackBoardExport", caption: "保存板书", id: 107 },
                { name: "PraiseList", caption: "点赞排行", id: 502 },
                { name: "RewardCard", caption: "发奖卡", id: 501 }
            ]
            UIToolButton {
                readonly property string icons: "qrc:/Svg/" + (root.dark ? "Black" : "White") + "/ToolButton/" + modelData.name
                objectName: modelData.name
                btnId: modelData.id
                caption: modelData.caption
                visible: {
                    switch (modelData.name) {
                    case "BlackBoardImport":
                    case "BlackBoardExport":
                        return root.$saveDataEnable
                    case "PraiseList":
                        return root.praiseListButtonVisible
                    case "RewardCard":
                        return root.praiseCardButtonVisible
                    }
                    return true
                }
                defaultSource: icons + "Button.svg"
                hoveredSource: icons + "ButtonHovered.svg"
                pressedSource: icons + "ButtonPressed.svg"
                defaultBgColor: "transparent"
                defaultBgColor2: "transparent"
                hoveredBgColor: root.dark ? "#3E3E3E" : "#F0F0F0"
                hoveredBgColor2: hoveredBgColor
                pressedBgColor: "#34BFCE"
                pressedBgColor2: "#22DB88"
                defaultTextColor: root.dark ? "#FFFFFF" : "#333333"
                hoveredTextColor: defaultTextColor
                pressedTextColor: "#FFFFFF"
                onButtonClicked: {
                    console.log("btn_id=" + btn_id)
                    switch (modelData.name) {
                    case "Dice": root.diceButtonClicked(); break
                    case "Race": root.raceButtonClicked(); break
                    case "Clock": root.clockButtonClicked(); break
                    case "AnswerCard": root.answerCardButtonClicked(); break
                    case "AnswerSheet": root.answerSheetButtonClicked(); break
                    case "ScreenShare": root.screenShareButtonClicked(); break
                    case "BlackBoardImport": root.loadButtonClicked(); break
                    case "BlackBoardExport": root.saveButtonClicked(); break
                    case "PraiseList": root.praiseListButtonClicked(); break
                    case "RewardCard": root.rewardCardButtonClicked(); break
                    }
                }
            }
        }
    }
}
