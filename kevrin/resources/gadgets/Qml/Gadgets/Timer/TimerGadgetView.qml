import QtQuick 2.12
import VX.TimerGadget 1.0
import ".."

GadgetView {
    id: gadgetRoot
    TimerContent {
        objectName: "main"
        owner: gadgetRoot.$owner
        hovered: gadgetRoot.$hovered
    }
}
