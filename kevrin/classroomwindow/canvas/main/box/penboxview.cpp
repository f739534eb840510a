/*
 * Relays the panel's width and colour choices as its own signals and stays open.
 */
#include "kevrin/classroomwindow/canvas/main/box/penboxview.h"


namespace VX {

PenBoxView::PenBoxView(QWidget* anchor, QWidget* parent) : BoxView(QStringLiteral("/Box/PenBoxView.qml"), anchor, parent)
{
    relayRootSignals({"widthChosen(int)", "colorChosen(QColor)"}, Relay::Direct);
}

} // namespace VX
