import QtQuick 2.12

// Screenshot: with the class window shown or hidden.
BoxView {
    id: root
    signal screenshotShowWindowButtonClicked()
    signal screenshotHideWindowButtonClicked()

    content: Column {
        spacing: 4
        BoxMenuItem {
            objectName: "showWindowItem"
            box: root
            caption: "截图"
            onClicked: root.screenshotShowWindowButtonClicked()
        }
        BoxMenuItem {
            objectName: "hideWindowItem"
            box: root
            caption: "隐藏窗口截图"
            onClicked: root.screenshotHideWindowButtonClicked()
        }
    }
}
