/*
 * Keeps the subset of classes that meet the current criteria and pages it with the inherited code.
 * Setting criteria rebuilds the subset from a full list passed in by the caller, and later notices
 * then change it one class at a time. Criteria and mode change together: with no filter set the
 * list is empty and notices are ignored.
 */
#include "kevrin/supervisionwindow/data/supervisionfiltereddata.h"

#include "base/logfront.h"

#include <QStringList>

namespace VX {

bool SupervisionFilteredData::Data::operator==(const Data& other) const
{
    // Department ids are compared in order, so {1, 2} and {2, 1} count as different criteria and
    // cause a rebuild.
    return content == other.content && dept_id_list == other.dept_id_list && grade_id == other.grade_id
           && subject_id == other.subject_id;
}

QString SupervisionFilteredData::Data::toString() const
{
    QStringList ids;
    for (int id : dept_id_list)
        ids.append(QString::number(id));
    // Gives, for example, "subject_id=2,grade_id=0,content=Li,dept_id_list=4 7".
    return QStringList{QStringLiteral("subject_id=%1").arg(subject_id), QStringLiteral("grade_id=%1").arg(grade_id),
                       QStringLiteral("content=%1").arg(content),
                       QStringLiteral("dept_id_list=%1").arg(ids.join(QLatin1Char(' ')))}
        .join(QLatin1Char(','));
}

QDebug operator<<(QDebug debug, const SupervisionFilteredData::Data& data)
{
    // Restores the caller's quoting and spacing settings when the function returns.
    QDebugStateSaver saver(debug);
    debug.noquote().nospace() << data.toString();
    return debug;
}

SupervisionFilteredData::SupervisionFilteredData(QObject* parent)
    : SupervisionPageManager(parent)
{
    // Registers the type at run time, which queued signals need in order to carry it.
    qRegisterMetaType<VX::SupervisionFilteredData::Data>();
}

// All criteria that are set must hold; an id of 0, an empty department list or empty content sets
// no condition. With subject_id 3 and grade_id 0, a class of subject 3 passes whatever its grade.
// The cheap number tests run first, and the first failed one ends the check.
bool SupervisionFilteredData::matches(const SupervisionCourseInfo& info, const Data& data, bool logSkipped)
{
    // Returns false so that each failed test can log its reason and leave in one statement.
    // Notices leave the logging off.
    auto skip = [logSkipped](const QString& text) {
        if (logSkipped)
            VXLOG_INFO(text);
        return false;
    };
    if (data.subject_id != 0 && data.subject_id != info.subject)
        return skip(QStringLiteral("info.subject=%1,m_filterData.subject_id=%2").arg(info.subject).arg(data.subject_id));
    if (data.grade_id != 0 && data.grade_id != info.grade)
        return skip(QStringLiteral("info.grade=%1,m_filterData.grade_id=%2").arg(info.grade).arg(data.grade_id));
    if (!data.dept_id_list.isEmpty() && !data.dept_id_list.contains(info.dept_id)) {
        QStringList ids;
        for (int id : data.dept_id_list)
            ids.append(QString::number(id));
        return skip(QStringLiteral("info.dept_id=%1,m_filterData.dept_id_list=%2").arg(info.dept_id).arg(ids.join(' ')));
    }
    // The text may be any part of the host's nickname or phone number, with upper and lower case
    // kept apart.
    if (data.content.isEmpty() || info.host_nick_name.contains(data.content, Qt::CaseSensitive)
        || info.host_phone.contains(data.content, Qt::CaseSensitive))
        return true;
    return skip(QStringLiteral("info.host_nick_name=%1").arg(info.host_nick_name));
}

void SupervisionFilteredData::doFilter(const QList<SupervisionCourseInfo>& all, const Data& data)
{
    // The same criteria again leave the list as it is; it follows the notices meanwhile.
    if (isFiltered() && data == m_filterData)
        return;
    m_filterData = data;
    m_filterMode = data.isEmpty() ? -1 : 1;
    rebuild(all);
}

void SupervisionFilteredData::refilter(const QList<SupervisionCourseInfo>& all)
{
    // Goes round the equality test in doFilter, which would stop here because the criteria have
    // not changed.
    rebuild(all);
}

void SupervisionFilteredData::rebuild(const QList<SupervisionCourseInfo>& all)
{
    m_allData.clear();
    for (const SupervisionCourseInfo& info : all) {
        // Matches are appended in the order of the full list, so its sorting carries over.
        if (matches(info, m_filterData, true))
            m_allData.append(info);
    }
    m_pageIndex = 0;
    VXLOG_INFO(QStringLiteral("m_filterData.content=%1,all.count()=%2,m_allData.count()=%3")
                   .arg(m_filterData.content)
                   .arg(all.size())
                   .arg(m_allData.size()));
    // Sent even when nothing matched, with 0 pages and no classes, so that the old page does not
    // stay on show.
    emit pageMateUpdated(0, pageCount(), getPageData());
}

bool SupervisionFilteredData::isFiltered() const
{
    return m_filterMode > 0;
}

void SupervisionFilteredData::reset()
{
    // No signal is sent; the caller has to announce what is shown instead.
    m_filterMode = -1;
    m_filterData = Data();
    m_allData.clear();
    m_pageIndex = 0;
}

void SupervisionFilteredData::onCourseStarted(SupervisionCourseInfo info)
{
    // Outside filtered mode this list is not shown; a class that does not match stays out.
    if (!isFiltered() || !matches(info, m_filterData))
        return;
    SupervisionPageManager::onCourseStarted(info);
}

void SupervisionFilteredData::onCourseFinished(SupervisionCourseInfo info)
{
    if (!isFiltered())
        return;
    // The base ignores a course id that is not in the list, so classes left out by the filter need
    // no test here.
    SupervisionPageManager::onCourseFinished(info);
}

} // namespace VX
