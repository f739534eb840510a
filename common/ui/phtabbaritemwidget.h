#pragma once

#include "pclickedwidget.h"

#include <QString>

class QLabel;

// The description of one tab.
struct PHTabBarItem {
    int id = 0;
    QString text;
};

// One text tab with an underline that shows when it is selected.
class PHTabBarItemWidget : public PClickedWidget {
    Q_OBJECT
public:
    explicit PHTabBarItemWidget(const PHTabBarItem& item, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    int itemId() const { return m_itemId; }
    QString text() const { return m_text; }

signals:
    void sigItemClicked(int id);

public slots:
    void onCliked(int id, QUuid uuid);

private:
    void setupForm();
    void applyLook();

    QLabel* m_label = nullptr;
    QWidget* m_line = nullptr;
    bool m_selected = false;
    int m_itemId = 0;
    QString m_text;
};
