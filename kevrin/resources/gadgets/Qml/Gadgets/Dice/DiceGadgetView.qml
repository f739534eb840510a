import QtQuick 2.12
import ".."

GadgetView {
    id: gadgetRoot
    DiceContent {
        objectName: "main"
        owner: gadgetRoot.$owner
    }
}
