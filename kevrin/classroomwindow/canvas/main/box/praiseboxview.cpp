/*
 * Hides the box, then passes on which of the two praise buttons was clicked.
 */
#include "kevrin/classroomwindow/canvas/main/box/praiseboxview.h"


namespace VX {

PraiseBoxView::PraiseBoxView(QWidget* anchor, QWidget* parent) : BoxView(QStringLiteral("/Box/PraiseBoxView.qml"), anchor, parent)
{
    relayRootSignals({"praiseCardButtonClicked()", "praiseListButtonClicked()"}, Relay::HideFirst);
}

} // namespace VX
