/*
 * Loads the toolbox panel and turns the button clicks in its QML root into signals of the box. Two
 * setters show or hide single buttons by writing properties of the QML root.
 */
#include "kevrin/classroomwindow/canvas/main/box/gadgetboxview.h"

#include "base/logfront.h"

namespace VX {

GadgetBoxView::GadgetBoxView(QWidget* anchor, QWidget* parent) : BoxView(QStringLiteral("Box/GadgetBoxView.qml"), anchor, parent)
{
    // With HideFirst the box is already hidden when a listener hears the click, so it does not
    // cover whatever the listener opens.
    relayRootSignals({"diceButtonClicked()", "raceButtonClicked()", "clockButtonClicked()", "answerCardButtonClicked()",
                      "answerSheetButtonClicked()", "screenShareButtonClicked()", "loadButtonClicked()", "saveButtonClicked()",
                      "praiseListButtonClicked()", "rewardCardButtonClicked()"}, Relay::HideFirst);
}

void GadgetBoxView::setPraiseCardButtonVisible(bool visible)
{
    VXLOG_INFO(QStringLiteral("visible=%1").arg(visible));
    setQmlProperty(QStringLiteral("RootObject"), QStringLiteral("praiseCardButtonVisible"), visible);
}

void GadgetBoxView::setPraiseListButtonVisible(bool visible)
{
    VXLOG_INFO(QStringLiteral("visible=%1").arg(visible));
    setQmlProperty(QStringLiteral("RootObject"), QStringLiteral("praiseListButtonVisible"), visible);
}

} // namespace VX
