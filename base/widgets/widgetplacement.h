#pragma once

#include <QPoint>

class QWidget;

namespace VX {

// Screen position that centres `widget` on its parent's top-level window, kept inside the
// available area of that window's screen. Null when the widget has no parent.
QPoint centeredOnParentWindow(const QWidget* widget, bool* ok = nullptr);

} // namespace VX
