#pragma once

#include "kevrin/mainwindow/schedule/object/courseinfoobject.h"

#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QVector>
#include <QtGlobal>

namespace VX {

// Key of a day map: the day as "yyyy-MM-dd" in the service's zone. All keys of one map
// carry the same flag: set, days run from the earliest; cleared, from the latest.
struct SortableDateString {
    QString date;
    bool ascending = true;

    // The day of a course start; an empty date when the time gives no valid day.
    static SortableDateString ofCourseTime(qint64 courseTime, bool ascending);
    bool isValid() const { return !date.isEmpty(); }

    bool operator<(const SortableDateString& other) const
    {
        return ascending ? date < other.date : other.date < date;
    }
    bool operator==(const SortableDateString& other) const { return date == other.date; }
};

using CourseObjects = QVector<QSharedPointer<CourseInfoObject>>;
using CourseDataMap = QMap<SortableDateString, CourseObjects>;

// Orders one day's courses by start, earliest or latest first; equal starts keep their order.
void sortCoursesByTime(CourseObjects* courses, bool ascending);

} // namespace VX

Q_DECLARE_METATYPE(VX::SortableDateString)
