#pragma once

#include "kevrin/classroomwindow/canvas/main/box/boxview.h"

#include <QColor>

namespace VX {

// The screenshot button's box: with the class window shown or hidden. Closes on a choice.
class ScreenshotBoxView : public BoxView {
    Q_OBJECT
public:
    ScreenshotBoxView(QWidget* anchor, QWidget* parent);

signals:
    void screenshotShowWindowButtonClicked();
    void screenshotHideWindowButtonClicked();
};

} // namespace VX
