/*
 * Dims a tool bar button through two independent switches, a half-opacity effect for the look and
 * mouse transparency for the input.
 */
#include "kevrin/classroomwindow/canvas/main/maintoolbarbutton.h"

#include <QGraphicsOpacityEffect>

namespace VX {

MainToolbarButton::MainToolbarButton(QWidget* parent) : QPushButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_LayoutUsesWidgetRect);
}

void MainToolbarButton::setDimmed(bool dimmed)
{
    if (dimmed) {
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.5);
        setGraphicsEffect(effect);
    } else {
        // The widget owns its effect, so replacing it with null also deletes it.
        setGraphicsEffect(nullptr);
    }
    setAttribute(Qt::WA_TransparentForMouseEvents, dimmed);
}

bool MainToolbarButton::isDimmed() const { return testAttribute(Qt::WA_TransparentForMouseEvents); }

} // namespace VX
