#pragma once

#include "kevrin/http/supervisionrecords.h"

#include <QList>
#include <QObject>
#include <QVector>

namespace VX {

class SupervisionHttpHelper;

// A class counts as running and showable when the service filled its identity and start.
bool isValidSupervisionCourse(const SupervisionCourseInfo& info);

// One list of running classes cut into pages of SupervisionWindow::pageSize, kept current by
// the class-started and class-finished notices. A class is identified by its course id.
class SupervisionPageManager : public QObject {
    Q_OBJECT
public:
    explicit SupervisionPageManager(QObject* parent = nullptr);

    void fetchCourse();
    QList<SupervisionCourseInfo> getPageData() const;
    int pageCount() const;
    int currentPage() const { return m_pageIndex; }
    const QList<SupervisionCourseInfo>& courses() const { return m_allData; }

signals:
    void pageCountIncreased(int total);
    void pageMateUpdated(int currentPage, int totalPage, QList<VX::SupervisionCourseInfo> courses);
    void currentPageUpdated(QList<VX::SupervisionCourseInfo> courses);
    void currentPageUpdatedWithoutAdvance(QList<VX::SupervisionCourseInfo> courses);
    void fetchCourseFailed();

public slots:
    // Steps one page back (the window wires the selector's "previous" arrow here).
    virtual void gotoNextPage();
    // Steps one page forward (wired to the selector's "next" arrow).
    virtual void gotoPrevPage();
    virtual void onCourseStarted(VX::SupervisionCourseInfo info);
    virtual void onCourseFinished(VX::SupervisionCourseInfo info);

protected:
    virtual void onFetchCourseFinished(QVector<VX::SupervisionCourseInfo> infos);

    static int pageCountOf(int courseCount);
    int indexOfCourse(const QString& courseId) const;
    bool isOnCurrentPage(int position) const;
    // Replaces the class with the same course id, or appends it; true when it replaced one.
    bool upsert(const SupervisionCourseInfo& info, int* position = nullptr);
    // Adds the fetched classes (replacing known ones) and sorts by room id.
    void mergeSorted(const QVector<SupervisionCourseInfo>& infos);
    // Removes the first class with this course id; -1 when there was none.
    int removeCourse(const QString& courseId);
    void clampIndex();

    QList<SupervisionCourseInfo> m_allData;
    SupervisionHttpHelper* m_api = nullptr;
    int m_pageIndex = 0;
};

} // namespace VX

Q_DECLARE_METATYPE(QList<VX::SupervisionCourseInfo>)
