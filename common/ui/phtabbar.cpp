/*
 * Shows tabs in a centred row and tracks the current id. A click passes from the item through
 * onItemClicked to setCurrentId, which restyles the items and emits the signal; code may call
 * setCurrentId directly for the same effect.
 */
#include "phtabbar.h"

#include "base/logfront.h"

#include <QHBoxLayout>

PHTabBar::PHTabBar(const QList<PHTabBarItem>& items)
    : QWidget(nullptr)
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch();
    m_rowLayout = new QHBoxLayout();
    m_rowLayout->setSpacing(27);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSizeConstraint(QLayout::SetFixedSize);
    outer->addLayout(m_rowLayout);
    outer->addStretch();
    for (const PHTabBarItem& item : items)
        appendItem(item);
    setMaximumHeight(36);
    updateCursors();
}

void PHTabBar::appendItem(const PHTabBarItem& item)
{
    auto* widget = new PHTabBarItemWidget(item, this);
    connect(widget, &PHTabBarItemWidget::sigItemClicked, this, &PHTabBar::onItemClicked);
    m_rowLayout->addWidget(widget);
    m_items.append(widget);
}

void PHTabBar::addItem(const PHTabBarItem& item)
{
    appendItem(item);
    updateCursors();
}

void PHTabBar::updateCursors()
{
    // A lone tab has nothing to switch to, so it keeps the arrow cursor.
    const Qt::CursorShape shape = m_items.size() >= 2 ? Qt::PointingHandCursor : Qt::ArrowCursor;
    for (PHTabBarItemWidget* widget : qAsConst(m_items))
        widget->setCursor(shape);
}

void PHTabBar::onItemClicked(int id)
{
    setCurrentId(id);
}

void PHTabBar::setCurrentId(int id)
{
    // Keeps a repeated click on the current tab from emitting again.
    if (id == m_currentId)
        return;
    VXLOG_INFO("", m_currentId, id);
    m_currentId = id;
    // A lone tab is not highlighted here, but its id still becomes current and is signalled.
    if (m_items.size() >= 2) {
        for (PHTabBarItemWidget* widget : qAsConst(m_items))
            widget->setSelected(widget->itemId() == id);
    }
    emit sigCurrentChanged(id);
}
