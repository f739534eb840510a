/*
 * Shows and hides Qt tooltips for QML items, placing them through the widget that is the helper's
 * parent.
 */
#include "qmlhelper.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QToolTip>
#include <QWidget>

namespace VX {

QmlHelper::QmlHelper(QObject* parent)
    : QObject(parent)
{
}

bool QmlHelper::sw() const
{
    return QCoreApplication::testAttribute(Qt::AA_UseSoftwareOpenGL);
}

void QmlHelper::onTooltipAboutToShow()
{
    // Null on a direct call, so only a signal from a QQuickItem gets past this.
    auto* item = qobject_cast<QQuickItem*>(sender());
    if (!item)
        return;
    const int width = item->property("width").toInt();
    const QString text = item->property("tooltip").toString();
    // Top right corner of the item.
    const QPointF scenePoint = item->mapToScene(QPointF(width, 0));
    if (auto* widget = qobject_cast<QWidget*>(parent()))
        QToolTip::showText(widget->mapToGlobal(scenePoint.toPoint()), text, widget);
}

void QmlHelper::onTooltipAboutToHide()
{
    QToolTip::hideText();
}

} // namespace VX
