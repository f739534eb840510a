#pragma once

#include "base/widgets/toastwidget.h"

#include <QApplication>
#include <QStringList>
#include <QWidget>

namespace VX::Test {

// Texts of the toasts shown over a widget right now.
inline QStringList toastTexts(const QWidget* widget)
{
    QStringList texts;
    const auto toasts = widget->findChildren<VX::ToastWidget*>();
    for (const VX::ToastWidget* toast : toasts) {
        if (!toast->isHidden())
            texts << toast->text();
    }
    return texts;
}

// The live top-level windows of a type.
template <typename T>
QList<T*> topLevels()
{
    QList<T*> found;
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget* widget : widgets) {
        if (auto* typed = qobject_cast<T*>(widget))
            found << typed;
    }
    return found;
}

template <typename T>
QList<T*> visibleTopLevels()
{
    QList<T*> found;
    for (T* window : topLevels<T>()) {
        if (window->isVisible())
            found << window;
    }
    return found;
}

} // namespace VX::Test
