/*
 * Declares the tab row, which takes items at construction or later and names the current one by
 * id.
 */
#pragma once

#include "phtabbaritemwidget.h"

#include <QList>
#include <QWidget>

class QHBoxLayout;

// A centred row of text tabs with an underline on the current one.
class PHTabBar : public QWidget {
    Q_OBJECT
public:
    explicit PHTabBar(const QList<PHTabBarItem>& items);

    void addItem(const PHTabBarItem& item);
    void setCurrentId(int id);
    int currentId() const { return m_currentId; }
    QList<PHTabBarItemWidget*> itemWidgets() const { return m_items; }

signals:
    void sigCurrentChanged(int id);

public slots:
    void onItemClicked(int id);

private:
    void appendItem(const PHTabBarItem& item);
    void updateCursors();

    // Matches no tab until one is chosen; an item with id -1 would count as current from the
    // start.
    int m_currentId = -1;
    QHBoxLayout* m_rowLayout = nullptr;
    QList<PHTabBarItemWidget*> m_items;
};
