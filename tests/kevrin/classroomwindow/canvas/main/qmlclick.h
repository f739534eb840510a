#pragma once

// Real mouse input on the items of a QML view: the test finds an item by object name and
// clicks its centre through the widget, as a user would.

#include <QQuickItem>
#include <QQuickWidget>
#include <QtTest>

namespace BarsTest {

// Searches the visual tree, which also holds what loaders and repeaters made.
inline QQuickItem* findItemIn(QQuickItem* parent, const QString& name)
{
    if (!parent)
        return nullptr;
    const QList<QQuickItem*> children = parent->childItems();
    for (QQuickItem* child : children) {
        if (child->objectName() == name)
            return child;
    }
    for (QQuickItem* child : children) {
        if (QQuickItem* found = findItemIn(child, name))
            return found;
    }
    return nullptr;
}

inline QQuickItem* findItem(QQuickWidget* view, const QString& name) { return findItemIn(view->rootObject(), name); }

// Clicks the item's centre; false when the item is missing or not shown.
inline bool clickItem(QQuickWidget* view, QQuickItem* item)
{
    if (!item || !item->isVisible())
        return false;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return true;
}

} // namespace BarsTest
