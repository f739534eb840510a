#pragma once

#include "kevrin/classroomwindow/canvas/main/box/boxview.h"

#include <QColor>

namespace VX {

// Reward cards and the praise ranking as a box of its own. Closes on a choice.
class PraiseBoxView : public BoxView {
    Q_OBJECT
public:
    PraiseBoxView(QWidget* anchor, QWidget* parent);

signals:
    void praiseCardButtonClicked();
    void praiseListButtonClicked();
};

} // namespace VX
