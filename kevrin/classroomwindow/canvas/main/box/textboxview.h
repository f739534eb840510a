#pragma once

#include "kevrin/classroomwindow/canvas/main/box/boxview.h"

#include <QColor>

namespace VX {

// The text tool's box: text sizes and colours.
class TextBoxView : public BoxView {
    Q_OBJECT
public:
    TextBoxView(QWidget* anchor, QWidget* parent);

signals:
    void sizeChosen(int size);
    void colorChosen(QColor color);
};

} // namespace VX
