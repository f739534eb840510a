/*
 * Keeps the incomplete courses in a map by id and reports changes of their number: single steps as
 * +1 or -1, a full rebuild as one total. add itself is silent, so reset can store many courses and
 * signal once, while onCourseAdded puts the signal on top.
 */
#include "kevrin/mainwindow/schedule/data/incompletecoursecollector.h"

#include "kevrin/settings/userconfig.h"

namespace VX {

IncompleteCourseCollector::IncompleteCourseCollector(QObject* parent) : QObject(parent) {}

bool IncompleteCourseCollector::isIncomplete(const QSharedPointer<CourseInfoObject>& course)
{
    const UserConfig* user = UserConfig::GetInstance();
    return course && user && course->info.mate_info.net_path.isEmpty() && course->info.host_uid == user->GetUid();
}

bool IncompleteCourseCollector::add(const QSharedPointer<CourseInfoObject>& course)
{
    if (!isIncomplete(course))
        return false;
    m_courses.insert(course->info.course_id, course);
    return true;
}

void IncompleteCourseCollector::onCourseAdded(const QSharedPointer<CourseInfoObject>& course)
{
    if (add(course))
        emit incompleteCountChanged(1);
}

void IncompleteCourseCollector::remove(const QString& courseId)
{
    if (m_courses.remove(courseId) > 0)
        emit incompleteCountChanged(-1);
}

void IncompleteCourseCollector::update(const QSharedPointer<CourseInfoObject>& course)
{
    if (!course)
        return;
    const QString courseId = course->info.course_id;
    const bool incomplete = isIncomplete(course);
    const bool stored = m_courses.contains(courseId);
    // Only a change of side is signalled; a stored course that is still incomplete stays as it is.
    if (!stored && incomplete) {
        m_courses.insert(courseId, course);
        emit incompleteCountChanged(1);
    } else if (stored && !incomplete) {
        m_courses.remove(courseId);
        emit incompleteCountChanged(-1);
    }
}

void IncompleteCourseCollector::reset(const CourseDataMap& courses)
{
    m_courses.clear();
    for (const CourseObjects& day : courses) {
        for (const auto& course : day)
            add(course);
    }
    // Carries the new total, not a difference as the other signal does.
    emit incompleteCourseReset(m_courses.size());
}

QSharedPointer<CourseInfoObject> IncompleteCourseCollector::first() const
{
    // Ids compare as text, so "10" comes before "9". An empty map has no first element to return,
    // hence the test.
    return m_courses.isEmpty() ? QSharedPointer<CourseInfoObject>() : m_courses.first();
}

} // namespace VX
