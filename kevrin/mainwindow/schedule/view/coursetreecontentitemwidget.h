#pragma once

#include "kevrin/mainwindow/schedule/data/sortabledatestring.h"

#include <QFrame>

namespace VX {

class CourseInfoBoxWidget;
class FlowLayout;

// One day's course cards in a wrapping grid beside the time line. It tells its tree when a
// card went away: destroy when it was the last, deleteBox otherwise. A row far from the view
// can let its cards go and keep their room, so that a long tree holds few widgets.
class CourseTreeContentItemWidget : public QFrame {
    Q_OBJECT
public:
    // Without holdCards the row starts with each card's room but no cards.
    CourseTreeContentItemWidget(const CourseObjects& courses, bool isFuture, QWidget* parent = nullptr,
                                bool holdCards = true);

    int cardCount() const { return m_courses.size(); }
    const CourseObjects& courses() const { return m_courses; }
    FlowLayout* flowLayout() const { return m_layout; }
    // The cards while the row holds them, in grid order; none otherwise.
    QList<CourseInfoBoxWidget*> cards() const;
    bool holdsCards() const { return m_holdsCards; }
    // Makes the cards anew from the courses, or lets them go and keeps each one's room.
    void setHoldsCards(bool hold);
    // As tall as the grid needs at the row's fixed width: the tree sizes the row by it.
    QSize sizeHint() const override;

signals:
    void destroy();
    void deleteBox();

public slots:
    void slotInfoBoxDeleted();

private:
    CourseInfoBoxWidget* makeCard(const QSharedPointer<CourseInfoObject>& course);
    void addRoom(const QSize& room);
    void removeCourse(int index);

    FlowLayout* m_layout = nullptr;
    CourseObjects m_courses;
    bool m_isFuture = true;
    bool m_holdsCards = true;
};

} // namespace VX
