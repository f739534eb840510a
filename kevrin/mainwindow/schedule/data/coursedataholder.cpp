/*
 * Keeps the upcoming courses in a map from day to a time-sorted list and hands the same shared
 * objects to the notifier and the collector. An accepted list reply rebuilds all three. Between
 * replies the notifier's signals add, remove or change single courses, and the slots bring the map
 * and the collector up to date before they tell the outside. Each list request has its own helper
 * object, and comparing the sender with the newest helper sorts out late answers.
 */
#include "kevrin/mainwindow/schedule/data/coursedataholder.h"

#include "base/logfront.h"
#include "kevrin/http/coursehttphelper.h"
#include "kevrin/mainwindow/schedule/data/incompletecoursecollector.h"
#include "kevrin/mainwindow/schedule/notifier/coursenotifier.h"
#include "kevrin/settings/userconfig.h"

#include <iterator>

namespace VX {

namespace {

constexpr qint32 kUpcomingKind = 1;
constexpr qint32 kListVersion = 1;
constexpr qint32 kTrialClassType = 1;

void logCourseId(const QSharedPointer<CourseInfoObject>& obj)
{
    VXLOG_INFO(QStringLiteral("obj->data().course_id=%1").arg(obj->info.course_id));
}

} // namespace

CourseDataHolder* CourseDataHolder::getInstance()
{
    static CourseDataHolder holder;
    return &holder;
}

CourseDataHolder::CourseDataHolder(QObject* parent)
    : QObject(parent), m_notifier(new CourseNotifier(this)), m_collector(new IncompleteCourseCollector(this))
{
    // Comes before the connections, since a queued connection can carry only registered types.
    CourseInfoObject::registerMetaTypes();
    connect(m_notifier, &CourseNotifier::courseAdded, this, &CourseDataHolder::slotCourseAdded);
    connect(m_notifier, &CourseNotifier::courseDeleted, this, &CourseDataHolder::slotCourseDeleted);
    connect(m_notifier, &CourseNotifier::courseOver, this, &CourseDataHolder::slotCourseOver);
    connect(m_notifier, &CourseNotifier::courseUpdated, this, &CourseDataHolder::slotCourseUpdated);
    connect(m_notifier, &CourseNotifier::courseMateUpdated, this, &CourseDataHolder::slotCourseMateUpdated);
    connect(m_notifier, &CourseNotifier::courseTimeUpdated, this, &CourseDataHolder::slotCourseTimeUpdated);
    connect(m_collector, &IncompleteCourseCollector::incompleteCountChanged, this,
            &CourseDataHolder::incompleteCountChanged);
    connect(m_collector, &IncompleteCourseCollector::incompleteCourseReset, this,
            &CourseDataHolder::incompleteCourseReset);
}

CourseDataHolder::~CourseDataHolder() = default;

void CourseDataHolder::refresh()
{
    const UserConfig* user = UserConfig::GetInstance();
    if (!user)
        return;
    // A newer request makes every older answer stale.
    m_http = new CourseHttpHelper(this);
    // The helper replaced here is not freed yet: takeAnswer does that when its own answer arrives.
    connect(m_http, &CourseHttpHelper::courseListReply, this, &CourseDataHolder::onCourseListReply);
    connect(m_http, &CourseHttpHelper::courseListNetError, this, &CourseDataHolder::slotRefreshNetError);
    CourseListRequest request;
    request.kind = kUpcomingKind;
    request.account = user->GetAccount();
    request.version = kListVersion;
    m_http->queryCourseList(request);
}

bool CourseDataHolder::takeAnswer(QObject* helper, const char* what)
{
    // Deferred, because the helper is usually the sender of the signal being handled right now.
    if (helper)
        helper->deleteLater();
    // After two quick refreshes only the second helper equals m_http, so the first answer is
    // dropped whichever arrives first. A null helper, as in a call from outside a signal, passes
    // as current.
    if (helper && helper != m_http) {
        VXLOG_INFO("answer of an older course list request dropped", what);
        return false;
    }
    m_http.clear();
    return true;
}

void CourseDataHolder::reset()
{
    // An answer still on its way belongs to the user who left.
    if (m_http)
        m_http->deleteLater();
    // deleteLater works only once the event loop runs again. With the pointer cleared, an answer
    // that slips in before that no longer matches and is dropped as stale.
    m_http.clear();
    clear();
    m_notifier->restartHolding();
    emit incompleteCourseReset(0);
}

void CourseDataHolder::clear()
{
    m_courses.clear();
    m_notifier->clearCourses();
    m_collector->clear();
}

QSharedPointer<CourseInfoObject> CourseDataHolder::makeCourse(const CourseInfo& info)
{
    auto obj = QSharedPointer<CourseInfoObject>::create(info);
    // The connection holds no reference to the course: the shared pointers alone decide how long
    // it lives, and the connection ends with it.
    connect(obj.data(), &CourseInfoObject::mateHttpUpdated, this, &CourseDataHolder::slotCourseHttpMateUpdated);
    return obj;
}

void CourseDataHolder::onCourseListReply(QSharedPointer<CourseListResponse> resp)
{
    // takeAnswer has to run first: even an empty reply uses up the request and frees its helper.
    if (!takeAnswer(sender(), "reply") || !resp)
        return;
    if (resp->code != 0) {
        // A refusal leaves the courses shown as they are.
        emit refreshErrorRespond(resp->code);
        return;
    }
    // From here the list is accepted, so an empty one really does empty the map.
    clear();
    for (const CourseInfo& info : qAsConst(resp->course_list)) {
        const SortableDateString day = SortableDateString::ofCourseTime(info.course_time, true);
        if (!day.isValid()) {
            VXLOG_WARNING("course without a valid start left out", info.course_id, info.course_time);
            continue;
        }
        const QSharedPointer<CourseInfoObject> obj = makeCourse(info);
        m_courses[day].append(obj);
        m_notifier->addCourse(obj);
    }
    // The courses were appended in the order of the reply, so each day is sorted once, after all
    // are filed.
    for (CourseObjects& courses : m_courses)
        sortCoursesByTime(&courses, true);
    m_collector->reset(m_courses);
    // Released only after the map and the collector are filled: a held notice can lead into the
    // slots below, which change both.
    m_notifier->releaseHeldNotices();
    // The courseware pre-download takes the new list from here.
    emit refreshFinished();
}

void CourseDataHolder::slotRefreshNetError(int code, QString msg)
{
    if (!takeAnswer(sender(), "failure"))
        return;
    // The courses shown stay: a failed request says nothing about them.
    emit refreshNetError(code, msg);
}

void CourseDataHolder::slotCourseAdded(CourseInfo info)
{
    const SortableDateString day = SortableDateString::ofCourseTime(info.course_time, true);
    if (!day.isValid()) {
        VXLOG_WARNING("course without a valid start left out", info.course_id, info.course_time);
        return;
    }
    const QSharedPointer<CourseInfoObject> obj = makeCourse(info);
    m_collector->onCourseAdded(obj);
    auto found = m_courses.find(day);
    if (found == m_courses.end()) {
        // A day with a single course needs no sorting.
        m_courses.insert(day, CourseObjects{obj});
    } else {
        found->append(obj);
        sortCoursesByTime(&*found, true);
    }
    m_notifier->addCourse(obj);
    logCourseId(obj);
    emit courseAdded(obj);
}

void CourseDataHolder::slotCourseDeleted(QSharedPointer<CourseInfoObject> obj)
{
    if (!obj)
        return;
    // obj is passed by value, so the course outlives its removal from the collector and the map
    // and is still valid for the signal at the end.
    m_collector->remove(obj->info.course_id);
    // Every day is searched: the object may no longer tell the day it was filed under.
    for (auto day = m_courses.begin(); day != m_courses.end();) {
        // Shared pointers compare by address, so another object with the same course id would
        // stay.
        day->removeAll(obj);
        // erase returns the entry that follows, as the erased iterator may not be advanced.
        // Dropping empty days keeps the rule that each day in the map has at least one course.
        day = day->isEmpty() ? m_courses.erase(day) : std::next(day);
    }
    logCourseId(obj);
    emit courseDeleted(obj);
}

void CourseDataHolder::slotCourseOver(QSharedPointer<CourseInfoObject> obj)
{
    if (!obj)
        return;
    // Listeners hear of an ended course twice: courseDeleted with the object, then courseOver
    // without it.
    slotCourseDeleted(obj);
    logCourseId(obj);
    emit courseOver();
}

void CourseDataHolder::slotCourseUpdated(QSharedPointer<CourseInfoObject> obj, CourseInfo info)
{
    if (!obj)
        return;
    // The object is changed in place and stays under its day; a new start time goes through
    // slotCourseTimeUpdated, which files it again.
    obj->setInfo(info);
    m_collector->update(obj);
    emit courseUpdated(obj);
}

void CourseDataHolder::slotCourseMateUpdated(QSharedPointer<CourseInfoObject> obj, MateInfo mateInfo)
{
    if (!obj)
        return;
    // Read before the record is overwritten, so that listeners get the old address beside the new
    // one in obj.
    const QString oldOriginUrl = obj->info.mate_info.origin_url;
    obj->info.mate_info = mateInfo;
    // The badge counts own courses without a main courseware: a new one may end that.
    m_collector->update(obj);
    emit courseMateUpdated(oldOriginUrl, obj);
}

void CourseDataHolder::slotCourseHttpMateUpdated(QSharedPointer<CourseMateResponse> resp)
{
    // The reply names no object here, so the course is the one whose signal is being handled; a
    // direct call finds no sender and does nothing.
    auto* course = qobject_cast<CourseInfoObject*>(sender());
    if (!course || !resp)
        return;
    course->info.mate_info = resp->mate_info;
    // The collector holds the same object under its id.
    for (const CourseObjects& day : qAsConst(m_courses)) {
        // sender() gives only a raw pointer, while the collector takes a shared one, so the map is
        // searched for it. A course no longer in the map keeps its new record, but the collector
        // is not told.
        for (const auto& obj : day) {
            if (obj.data() == course) {
                m_collector->update(obj);
                return;
            }
        }
    }
}

void CourseDataHolder::slotCourseTimeUpdated(QSharedPointer<CourseInfoObject> obj, CourseInfo newInfo)
{
    if (!obj)
        return;
    // The day is the map's key, so a new time means taking the course out and filing a new object.
    // Holders of the old one learn from its deleted signal that it is finished. If the new start
    // is invalid, slotCourseAdded leaves the course out and it stays removed.
    slotCourseDeleted(obj);
    emit obj->deleted();
    slotCourseAdded(newInfo);
}

QSharedPointer<CourseInfoObject> CourseDataHolder::findByInvitationCode(const QString& code) const
{
    for (const CourseObjects& day : m_courses) {
        for (const auto& obj : day) {
            if (obj->info.invitationCode == code)
                return obj;
        }
    }
    return {};
}

QSharedPointer<CourseInfoObject> CourseDataHolder::firstIncompleteCourse() const
{
    return m_collector->first();
}

bool CourseDataHolder::hasOwnTrialCourse() const
{
    // The default record's class_type of -1 never equals 1, so finding no course gives false.
    return UserConfig::GetInstance() && ownTrialCourse().class_type == kTrialClassType;
}

CourseInfo CourseDataHolder::ownTrialCourse() const
{
    const UserConfig* user = UserConfig::GetInstance();
    if (!user)
        return CourseInfo();
    for (const CourseObjects& day : m_courses) {
        for (const auto& obj : day) {
            if (obj->info.class_type == kTrialClassType && obj->info.host_uid == user->GetUid())
                return obj->info;
        }
    }
    return CourseInfo();
}

} // namespace VX
