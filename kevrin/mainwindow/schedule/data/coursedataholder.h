#pragma once

#include "kevrin/http/courseinfo.h"
#include "kevrin/http/courseresponse.h"
#include "kevrin/mainwindow/schedule/data/sortabledatestring.h"

#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

namespace VX {

class CourseHttpHelper;
class CourseNotifier;
class IncompleteCourseCollector;

// The signed-in user's upcoming courses, grouped by day from the earliest, kept current by
// the course notices. Only the newest list request's answer is taken, and only a list the
// service accepted replaces what is shown. GUI thread only.
class CourseDataHolder : public QObject {
    Q_OBJECT
public:
    static CourseDataHolder* getInstance();

    explicit CourseDataHolder(QObject* parent = nullptr);
    ~CourseDataHolder() override;

    // Asks for the course list; nothing without a signed-in user.
    void refresh();
    // Forgets the courses and the list request on its way, and holds notices again until
    // the next list: at sign-out, so that the next user never sees these courses.
    void reset();
    CourseDataMap& courseMap() { return m_courses; }
    QSharedPointer<CourseInfoObject> findByInvitationCode(const QString& code) const;
    QSharedPointer<CourseInfoObject> firstIncompleteCourse() const;
    // False with nobody signed in.
    bool hasOwnTrialCourse() const;
    // A default record (class_type -1) when there is none.
    CourseInfo ownTrialCourse() const;

    CourseNotifier* notifier() const { return m_notifier; }
    IncompleteCourseCollector* collector() const { return m_collector; }

signals:
    void refreshFinished();
    void refreshNetError(int code, QString msg);
    void courseAdded(QSharedPointer<VX::CourseInfoObject> obj);
    void courseDeleted(QSharedPointer<const VX::CourseInfoObject> obj);
    void courseUpdated(QSharedPointer<const VX::CourseInfoObject> obj);
    void courseMateUpdated(QString oldOriginUrl, QSharedPointer<const VX::CourseInfoObject> obj);
    void courseOver();
    void incompleteCountChanged(int inc);
    void incompleteCourseReset(int inc);
    void refreshErrorRespond(int code);

public slots:
    void slotRefreshNetError(int code, QString msg);
    void slotCourseDeleted(QSharedPointer<VX::CourseInfoObject> obj);
    void slotCourseAdded(VX::CourseInfo info);
    void slotCourseOver(QSharedPointer<VX::CourseInfoObject> obj);
    void slotCourseUpdated(QSharedPointer<VX::CourseInfoObject> obj, VX::CourseInfo info);
    void slotCourseMateUpdated(QSharedPointer<VX::CourseInfoObject> obj, VX::MateInfo mateInfo);
    void slotCourseHttpMateUpdated(QSharedPointer<VX::CourseMateResponse> resp);
    void slotCourseTimeUpdated(QSharedPointer<VX::CourseInfoObject> obj, VX::CourseInfo newInfo);

private:
    void onCourseListReply(QSharedPointer<VX::CourseListResponse> resp);
    QSharedPointer<CourseInfoObject> makeCourse(const CourseInfo& info);
    // True when the answering helper belongs to the newest request; a stale one is let go.
    bool takeAnswer(QObject* helper, const char* what);
    void clear();

    CourseDataMap m_courses;
    CourseNotifier* m_notifier = nullptr;
    IncompleteCourseCollector* m_collector = nullptr;
    // The front end of the newest list request; each request gets its own, so an answer
    // always tells which request it belongs to.
    QPointer<CourseHttpHelper> m_http;
};

} // namespace VX
