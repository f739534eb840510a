/*
 * Works out a position for a widget over its parent's window and then shifts it into the screen's
 * usable area.
 */
#include "base/widgets/widgetplacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace VX {

QPoint centeredOnParentWindow(const QWidget* widget, bool* ok)
{
    // Tells a failure from a real result of (0, 0), as both return a null point.
    if (ok)
        *ok = false;
    QWidget* parent = widget ? widget->parentWidget() : nullptr;
    QWidget* top = parent ? parent->window() : nullptr;
    if (!top)
        return {};

    const QRect g = top->geometry();
    int x = g.x() + (g.width() - widget->width()) / 2;
    int y = g.y() + (g.height() - widget->height()) / 2;

    QScreen* screen = top->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect a = screen->availableGeometry();
        // The right edge is tested last, so it wins for a widget wider than the area.
        // QRect::right() is left + width - 1.
        if (x < a.left())
            x = a.left();
        if (x + widget->width() > a.right())
            x = a.right() - widget->width();
        if (y < a.top())
            y = a.top();
        if (y + widget->height() > a.bottom())
            y = a.bottom() - widget->height();
    }
    if (ok)
        *ok = true;
    return QPoint(x, y);
}

} // namespace VX
