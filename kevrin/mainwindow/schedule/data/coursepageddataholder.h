#pragma once

#include "kevrin/http/courseinfo.h"
#include "kevrin/http/courseresponse.h"
#include "kevrin/mainwindow/schedule/data/sortabledatestring.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVector>
#include <QtGlobal>

namespace VX {

class CourseHttpHelper;

// The user's past courses, loaded page by page from the newest, grouped by day from the
// latest. Each request has its own API front end, so an answer is always tied to its
// request: answers of a superseded refresh or search are dropped. A refresh gathers its
// first pages aside and shows them at refreshDone; a failed refresh keeps what is shown.
// GUI thread only.
class CoursePagedDataHolder : public QObject {
    Q_OBJECT
public:
    // A first page this large ends a refresh without asking for the next one.
    static constexpr int kFullFirstPage = 10;

    static CoursePagedDataHolder* getInstance();

    explicit CoursePagedDataHolder(QObject* parent = nullptr);
    ~CoursePagedDataHolder() override;

    // Groups the list by day into out and merges out into the pages being loaded.
    void increase(const QVector<CourseInfo>& list, CourseDataMap& out);
    const CourseObjects* coursesOfDay(const SortableDateString& day) const;
    int indexOfDay(const SortableDateString& day) const;
    CourseDataMap& courseMap() { return m_shown.courses; }

    quint64 total() const { return m_shown.total; }
    quint32 pages() const { return m_shown.pages; }
    // The oldest page loaded so far.
    quint32 pageIndex() const { return m_shown.pageIndex; }
    quint32 pageSize() const { return m_shown.pageSize; }
    bool isRefreshing() const { return m_refreshing; }
    bool isFetching() const { return !m_pageHttp.isNull(); }
    // True while older pages than those shown remain to be asked for.
    bool hasMorePages() const;
    // Forgets the pages and every request on its way: at sign-out, so that the next user
    // never sees these courses.
    virtual void reset();

public slots:
    virtual void refresh();
    // Asks for the next older page; true when a request went out.
    virtual bool fetchMore();

signals:
    void refreshDone();
    // The days of the page just received, not the whole map.
    void dataModify(VX::CourseDataMap& courses);
    void netError(int code, QString msg);
    void fetchDataError(int code);

public slots:
    void slotGetPagedMetaReply(QSharedPointer<VX::GetCoursePagedMetaResponse> resp);
    void slotGetPageCoursesReply(QSharedPointer<VX::GetPageIndexCoursesResponse> resp);
    void slotCourseUpdated(int id, QJsonObject obj);
    void slotCourseDeleted(int id, QJsonObject obj);
    void slotListUpdated();
    void onFetchDataNetError(int code, QString msg);

protected:
    // What one refresh or search has loaded.
    struct PagedRun {
        quint64 total = 0;
        quint32 pages = 0;
        quint32 pageIndex = 0;
        quint32 pageSize = 0;
        CourseDataMap courses;
    };

    enum class Answer { Meta, Page, Stale };

    // A new front end for one request; every older request of that role goes stale.
    CourseHttpHelper* startMetaRequest();
    CourseHttpHelper* startPageRequest();
    // Which request the sender answered; the front end is let go either way.
    Answer takeAnswer(QObject* sender, const char* what);
    // Forgets every request in flight.
    void dropRequests();
    // The run that requests and pages go to: the refresh being gathered, else what is shown.
    PagedRun& activeRun() { return m_refreshing ? m_next : m_shown; }
    // Steps the page index down and asks for that page; false at the end of the list or
    // while a page is on its way.
    bool requestOlderPage();
    // Counters of a meta answer; the newest page is the last.
    static void takeCounters(const CoursePagedResponse& resp, PagedRun* run);
    void finishRefresh();
    void abandonRefresh();

    virtual void connectHelper(CourseHttpHelper* http);
    virtual void sendPageRequest(CourseHttpHelper* http, quint32 index);

    PagedRun m_shown;
    PagedRun m_next;
    bool m_refreshing = false;

private:
    QPointer<CourseHttpHelper> m_metaHttp;
    QPointer<CourseHttpHelper> m_pageHttp;
};

} // namespace VX
