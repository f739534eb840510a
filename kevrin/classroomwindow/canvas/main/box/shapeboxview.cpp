/*
 * Emits chosen() before each relayed shape, width, style or colour choice, and stays open.
 */
#include "kevrin/classroomwindow/canvas/main/box/shapeboxview.h"


namespace VX {

ShapeBoxView::ShapeBoxView(QWidget* anchor, QWidget* parent) : BoxView(QStringLiteral("/Box/ShapeBoxView.qml"), anchor, parent)
{
    relayRootSignals({"shapeChosen(int)", "widthChosen(int)", "styleChosen(int)", "colorChosen(QColor)"}, Relay::ChosenFirst);
}

} // namespace VX
