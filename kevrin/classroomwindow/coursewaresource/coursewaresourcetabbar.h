#pragma once

#include "kevrin/classroomwindow/coursewaresource/coursewarehostconfig.h"

#include <QFrame>
#include <QList>

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;

namespace VX {

class TabWidget;

// The row of extension-source tabs, centred; the first is checked when the row is filled.
class CoursewareSourceTabBar : public QFrame {
    Q_OBJECT
public:
    explicit CoursewareSourceTabBar(QWidget* parent = nullptr);

    QList<TabWidget*> tabs() const { return tabs_; }

signals:
    void tabClicked(QString url);

public slots:
    void updateTabs(QVector<VX::CoursewareSourceInfo> sources);
    void onTabClicked(QAbstractButton* btn);

private:
    QButtonGroup* group_ = nullptr;
    QList<TabWidget*> tabs_;
    QHBoxLayout* layout_ = nullptr;
};

} // namespace VX
