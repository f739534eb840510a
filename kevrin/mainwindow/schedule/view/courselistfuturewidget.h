/*
 * Declares the page of upcoming courses, which fills in the base page's hooks and follows courses
 * being added or deleted.
 */
#pragma once

#include "kevrin/mainwindow/schedule/view/courselistbasewidget.h"

namespace VX {

// The upcoming courses of the signed-in user.
class CourseListFutureWidget : public CourseListBaseWidget {
    Q_OBJECT
public:
    explicit CourseListFutureWidget(QWidget* parent = nullptr);

    void refresh() override;
    void enterByCode(const QString& text) override;
    void search(const QString& text) override;
    void locateCurrentCourse() override;
    void createMainTree() override;
    void createFilterTree() override;
    void showEmptyTip() override;

    // Shows the main tree's data; any other tree, null included, shows the search result.
    void showTree(CourseTreeWidget* tree);

public slots:
    void slotCourseCountChanged();
};

} // namespace VX
