#pragma once

#include "kevrin/classroomwindow/canvas/main/box/boxview.h"

#include <QColor>

namespace VX {

// The pen's box: line widths and colours.
class PenBoxView : public BoxView {
    Q_OBJECT
public:
    PenBoxView(QWidget* anchor, QWidget* parent);

signals:
    void widthChosen(int width);
    void colorChosen(QColor color);
};

} // namespace VX
