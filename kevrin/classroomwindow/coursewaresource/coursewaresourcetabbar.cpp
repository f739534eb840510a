/*
 * Keeps one row of exclusive tabs, rebuilt whole by updateTabs, and reports the chosen tab's url
 * through tabClicked, for the automatic first choice as well as for clicks.
 */
#include "kevrin/classroomwindow/coursewaresource/coursewaresourcetabbar.h"

#include "kevrin/classroomwindow/coursewaresource/tabwidget.h"

#include <QButtonGroup>
#include <QHBoxLayout>

namespace VX {

CoursewareSourceTabBar::CoursewareSourceTabBar(QWidget* parent) : QFrame(parent)
{
    setFixedSize(650, 36);
    setObjectName(QStringLiteral("CoursewareSourceTabBar"));
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(60);
    connect(group_, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            &CoursewareSourceTabBar::onTabClicked);
}

void CoursewareSourceTabBar::updateTabs(QVector<CoursewareSourceInfo> sources)
{
    // takeAt hands over the layout item, which does not own its widget. The tab goes by
    // deleteLater, as this may run inside its own click.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            group_->removeButton(qobject_cast<QAbstractButton*>(widget));
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    tabs_.clear();
    layout_->addStretch();
    layout_->addStretch();
    for (const CoursewareSourceInfo& source : sources) {
        auto* tab = new TabWidget(source, this);
        tabs_.append(tab);
        group_->addButton(tab);
        // Index count - 1 lies just before the closing stretch, so tabs keep their order between
        // the two stretches.
        layout_->insertWidget(layout_->count() - 1, tab);
    }
    if (!tabs_.isEmpty()) {
        // setChecked does not raise buttonClicked, so the signal is sent by hand.
        tabs_.first()->setChecked(true);
        emit tabClicked(tabs_.first()->url());
    }
}

void CoursewareSourceTabBar::onTabClicked(QAbstractButton* btn)
{
    auto* tab = qobject_cast<TabWidget*>(btn);
    if (tab && tab->isChecked())
        emit tabClicked(tab->url());
}

} // namespace VX
