/*
 * Hides the box first, then reports whether the shot is wanted with the window shown or hidden.
 */
#include "kevrin/classroomwindow/canvas/main/box/screenshotboxview.h"


namespace VX {

ScreenshotBoxView::ScreenshotBoxView(QWidget* anchor, QWidget* parent) : BoxView(QStringLiteral("/Box/ScreenshotBoxView.qml"), anchor, parent)
{
    relayRootSignals({"screenshotShowWindowButtonClicked()", "screenshotHideWindowButtonClicked()"}, Relay::HideFirst);
}

} // namespace VX
