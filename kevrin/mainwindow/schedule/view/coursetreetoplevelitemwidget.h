#pragma once

#include <QFrame>
#include <QString>

class QLabel;

namespace VX {

// The heading of one day in a course tree: a dot on the time line and the date, marked as
// today when it is today in the service's zone.
class CourseTreeTopLevelItemWidget : public QFrame {
    Q_OBJECT
public:
    CourseTreeTopLevelItemWidget(const QString& date, bool isFuture, QWidget* parent = nullptr);

    void hideUpperTimeLine();

    QLabel* headline() const { return m_headline; }
    QLabel* upperTimeLine() const { return m_upperTimeLine; }

private:
    QLabel* m_headline = nullptr;
    QLabel* m_upperTimeLine = nullptr;
};

} // namespace VX
