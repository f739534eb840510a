#include "kevrin/mainwindow/schedule/data/sortabledatestring.h"

#include "kevrin/common/timecalibrator.h"

#include <algorithm>

namespace VX {

SortableDateString SortableDateString::ofCourseTime(qint64 courseTime, bool ascending)
{
    SortableDateString key;
    key.ascending = ascending;
    // Far beyond any four-digit year; larger counts would overflow as milliseconds.
    constexpr qint64 kSecondsBound = 1000000000000LL;
    if (courseTime > kSecondsBound || courseTime < -kSecondsBound)
        return key;
    const QDateTime when = TimeCalibrator::instance()->fromTimeT(courseTime);
    // Four-digit years only: longer texts would not sort as days.
    if (when.isValid() && when.date().year() >= 1 && when.date().year() <= 9999)
        key.date = when.toString(QStringLiteral("yyyy-MM-dd"));
    return key;
}

void sortCoursesByTime(CourseObjects* courses, bool ascending)
{
    std::stable_sort(courses->begin(), courses->end(),
                     [ascending](const QSharedPointer<CourseInfoObject>& a, const QSharedPointer<CourseInfoObject>& b) {
                         return ascending ? a->info.course_time < b->info.course_time
                                          : b->info.course_time < a->info.course_time;
                     });
}

} // namespace VX
