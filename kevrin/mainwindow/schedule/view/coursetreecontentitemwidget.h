#pragma once

#include "kevrin/mainwindow/schedule/data/sortabledatestring.h"

#include <QFrame>

namespace VX {

class CourseInfoBoxWidget;
class FlowLayout;

// One day's course cards in a wrapping grid beside the time line. It tells its tree when a
// card went away: destroy when it was the last, deleteBox otherwise.
class CourseTreeContentItemWidget : public QFrame {
    Q_OBJECT
public:
    CourseTreeContentItemWidget(const CourseObjects& courses, bool isFuture, QWidget* parent = nullptr);

    int cardCount() const { return m_count; }
    FlowLayout* flowLayout() const { return m_layout; }
    QList<CourseInfoBoxWidget*> cards() const;
    // As tall as the grid needs at the row's fixed width: the tree sizes the row by it.
    QSize sizeHint() const override;

signals:
    void destroy();
    void deleteBox();

public slots:
    void slotInfoBoxDeleted();

private:
    FlowLayout* m_layout = nullptr;
    int m_count = 0;
};

} // namespace VX
