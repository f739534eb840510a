#pragma once

#include "kevrin/mainwindow/schedule/data/sortabledatestring.h"

#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>

namespace VX {

// Counts the signed-in user's own courses that have no main courseware yet (the badge of
// the navigation bar). GUI thread only.
class IncompleteCourseCollector : public QObject {
    Q_OBJECT
public:
    explicit IncompleteCourseCollector(QObject* parent = nullptr);

    // Signed in, hosted by the user and without a main courseware.
    static bool isIncomplete(const QSharedPointer<CourseInfoObject>& course);

    // Stores an incomplete course under its id; true when it did.
    bool add(const QSharedPointer<CourseInfoObject>& course);
    void onCourseAdded(const QSharedPointer<CourseInfoObject>& course);
    void remove(const QString& courseId);
    // Takes in or lets go of the course after it changed.
    void update(const QSharedPointer<CourseInfoObject>& course);
    void reset(const CourseDataMap& courses);
    // The course with the smallest id; null when none.
    QSharedPointer<CourseInfoObject> first() const;

    int count() const { return m_courses.size(); }
    // Forgets everything without a signal.
    void clear() { m_courses.clear(); }

signals:
    void incompleteCountChanged(int inc);
    void incompleteCourseReset(int inc);

private:
    QMap<QString, QSharedPointer<CourseInfoObject>> m_courses;
};

} // namespace VX
