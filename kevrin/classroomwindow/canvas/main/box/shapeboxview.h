#pragma once

#include "kevrin/classroomwindow/canvas/main/box/boxview.h"

#include <QColor>

namespace VX {

// The shape tool's box: kinds, line styles, widths and colours. Every choice first says
// that something was chosen, then what.
class ShapeBoxView : public BoxView {
    Q_OBJECT
public:
    ShapeBoxView(QWidget* anchor, QWidget* parent);

signals:
    void chosen();
    void shapeChosen(int shape);
    void widthChosen(int width);
    void styleChosen(int style);
    void colorChosen(QColor color);
};

} // namespace VX
