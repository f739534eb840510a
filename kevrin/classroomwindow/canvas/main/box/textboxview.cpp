/*
 * Relays the panel's text size and colour choices as its own signals and stays open.
 */
#include "kevrin/classroomwindow/canvas/main/box/textboxview.h"


namespace VX {

TextBoxView::TextBoxView(QWidget* anchor, QWidget* parent) : BoxView(QStringLiteral("/Box/TextBoxView.qml"), anchor, parent)
{
    relayRootSignals({"sizeChosen(int)", "colorChosen(QColor)"}, Relay::Direct);
}

} // namespace VX
