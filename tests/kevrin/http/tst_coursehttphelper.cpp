/*
 * Sends the course requests by name, checks the exact bytes that reach a local server, then feeds
 * scripted answers back and checks which signal comes out and with what values. The request names
 * tie the data tables to invoke() and the signal names tie them to flatten(), so a new request has
 * to be entered in all of these places. SignalWatch finds the helper's signals through its
 * meta-object, which lets a test show that the expected signal came and no other did. Server and
 * network thread are shared by the run, so tests that change the default reply set it back, and
 * the order of the slots matters.
 */
#include "jsontext.h"
#include "objecttracker.h"
#include "testenvironment.h"

#include "apitestserver.h"
#include "httpserver.h"

#include "base/locale.h"
#include "base/serverurltable.h"
#include "kevrin/http/coursehttphelper.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/httpreply.h"
#include "kevrin/http/servererrortext.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QPointer>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

#include <map>
#include <memory>

using VX::Test::addRequestColumns;
using VX::Test::addRequestRow;
using VX::Test::allGone;
using VX::Test::apiPath;
using VX::Test::compact;
using VX::Test::guardedObjectsMadeBy;
using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::j;
using VX::Test::RecordedRequest;
using VX::Test::startApiServer;
using VX::Test::stopApiServer;
using VX::Test::verifyOnePost;

namespace {

// Sends the named request with fixed values.
void invoke(VX::CourseHttpHelper& h, const QString& method)
{
    // The values sent here are repeated as JSON in requestBodies_data(), so a change on one side
    // needs the same change on the other.
    if (method == "queryCourseList") {
        h.queryCourseList({1, QStringLiteral("13800000000"), 7});
    } else if (method == "joinCourse") {
        h.joinCourse({QStringLiteral("INV-1")});
    } else if (method == "fetchCourseInfo") {
        // An empty id is sent on purpose: the request still goes out, with "course_id" present and
        // empty.
        h.fetchCourseInfo({QString()});
    } else if (method == "getCoursePagedMeta") {
        // The 7 passed here does not reach the server; the expected body has version 1. The same
        // holds for the other paged requests, while queryCourseList sends the 7 it is given.
        h.getCoursePagedMeta({7});
    } else if (method == "getPageIndexCourse") {
        h.getPageIndexCourse({0, 7});
    } else if (method == "searchCoursePaged") {
        h.searchCoursePaged({QString::fromUtf8("数学"), 7});
    } else if (method == "getPageIndexSearchResult") {
        // 4294967295 is the largest 32-bit unsigned offset and must arrive unsigned, not as -1.
        h.getPageIndexSearchResult({QStringLiteral("a"), 4294967295u, 3});
    } else if (method == "createTrial") {
        h.createTrial({QStringLiteral("139")});
    } else if (method == "requestStudens") {
        h.requestStudens(QStringLiteral("c-1"));
    } else if (method == "getPraiseRequest") {
        h.getPraiseRequest({QStringLiteral("c-2")});
    } else if (method == "givePraiseRequest") {
        h.givePraiseRequest({4294967295u, QStringLiteral("c-3")});
    } else if (method == "creatPlayRecordId") {
        h.creatPlayRecordId({QStringLiteral("c-4"), 90});
    } else if (method == "updatePlayRecordTime") {
        h.updatePlayRecordTime({5, QStringLiteral("c-5"), -1});
    } else if (method == "getRecordInfo") {
        h.getRecordInfo({QStringLiteral("c-6")});
    } else if (method == "setMate") {
        // The final bool travels as a number: true becomes "public":1, false in the two requests
        // below becomes "public":0.
        h.setMate({QStringLiteral("c-7"), VX::CourseMateRequest::SetMate, QStringLiteral("/x"), 2, true});
    } else if (method == "queryMate") {
        h.queryMate({QStringLiteral("c-7"), VX::CourseMateRequest::QueryMate, QStringLiteral("/q"), 2, false});
    } else if (method == "delMate") {
        h.delMate({QStringLiteral("c-7"), VX::CourseMateRequest::DelMate, QStringLiteral("/d"), 0, false});
    } else if (method == "delMate cmd 4") {
        // 4 is none of the set, query and delete commands (1, 3 and 2). The request is still sent,
        // but without the path given here, and its answer raises no signal.
        h.delMate({QStringLiteral("c-7"), 4, QStringLiteral("/d"), 0, false});
    } else if (method == "fetchCoursewareMd5") {
        h.fetchCoursewareMd5({2147483648u, QStringLiteral("/n")});
    } else if (method == "reportEcho") {
        // Filled field by field because the body is nested: brand, model, net_type, sys_type and
        // headset go into an inner "data" object, the rest stays at the top level.
        VX::EchoReportRequest r;
        r.course_id = QStringLiteral("c-8");
        r.room_id = 4294967295u;
        r.teacher_id = 7;
        r.user_name = QStringLiteral("Li");
        r.uid = 2147483648u;
        r.brand = QStringLiteral("PC");
        r.model = QStringLiteral("Linux");
        r.net_type = 6;
        r.sys_type = 10;
        r.headset = true;
        h.reportEcho(r);
    } else {
        // QFAIL marks the test as failed but returns only from this function; the caller carries
        // on and finds that no objects were made.
        QFAIL(qPrintable("unknown method " + method));
    }
}

void addBase(QVariantMap& m, const VX::CourseBaseResponse& r)
{
    // msg is the server's text and errorText the one meant for display. They are kept apart
    // because they can differ: code 3 with msg "no" shows a text of its own.
    m.insert("code", r.code);
    m.insert("msg", r.msg);
    m.insert("errorText", r.errorText);
}

void addCourse(QVariantMap& m, const QString& prefix, const VX::CourseInfo& c)
{
    // The prefix, "info." or "c0.", keeps the course's own course_id from overwriting the one that
    // the surrounding reply carries.
    m.insert(prefix + "course_id", c.course_id);
    // Widened so that a value such as 4294967295 is printed as it stands when the checks compare
    // by text.
    m.insert(prefix + "host_uid", qulonglong(c.host_uid));
    m.insert(prefix + "room_id", qulonglong(c.room_id));
    m.insert(prefix + "invitationCode", c.invitationCode);
    m.insert(prefix + "course_name", c.course_name);
}

void addList(QVariantMap& m, const QVector<VX::CourseInfo>& list)
{
    m.insert("count", list.size());
    // Only the first course is laid out. For an empty list no "c0." key exists, so a row that asks
    // for one fails on the missing key.
    if (!list.isEmpty())
        addCourse(m, "c0.", list.first());
}

void addPaged(QVariantMap& m, const VX::CoursePagedResponse& r)
{
    addBase(m, r);
    m.insert("total", qulonglong(r.total));
    m.insert("pages", qulonglong(r.pages));
    m.insert("page_size", qulonglong(r.page_size));
    addList(m, r.course_list);
}

template <typename R>
QSharedPointer<R> record(const QVariant& v)
{
    // The cast gives a null pointer when the variant holds another type, so R must be exactly the
    // record type that the signal carries.
    return qvariant_cast<QSharedPointer<R>>(v);
}

// The emitted arguments as one flat map, so a table can name what it checks.
QVariantMap flatten(const QString& signal, const QList<QVariant>& args)
{
    QVariantMap m;
    // Tested first because the error signals share one shape, a code and a text, whichever request
    // they belong to.
    if (signal.endsWith("NetError")) {
        m.insert("code", args.at(0).toInt());
        m.insert("text", args.at(1).toString());
    } else if (signal == "courseListReply") {
        auto r = record<VX::CourseListResponse>(args.at(0));
        addBase(m, *r);
        m.insert("kind", r->kind);
        addList(m, r->course_list);
    } else if (signal == "joinCourseReply") {
        auto r = record<VX::JoinCourseResponse>(args.at(0));
        addBase(m, *r);
        m.insert("course_id", r->course_id);
        addCourse(m, "info.", r->info);
    } else if (signal == "fetchCourseInfoReply") {
        auto r = record<VX::FetchCourseInfoResponse>(args.at(0));
        addBase(m, *r);
        m.insert("course_id", r->course_id);
        addCourse(m, "info.", r->info);
    } else if (signal == "signalGetRecordInfoReply") {
        auto r = record<VX::GetRecordInfoResponse>(args.at(0));
        addBase(m, *r);
        m.insert("course_id", r->course_id);
        addCourse(m, "info.", r->info);
    } else if (signal == "createTrialReply") {
        auto r = record<VX::CreateTrialResponse>(args.at(0));
        addBase(m, *r);
        m.insert("try_interval", r->try_interval);
        addCourse(m, "info.", r->info);
    } else if (signal == "getCoursePagedMetaReply") {
        addPaged(m, *record<VX::GetCoursePagedMetaResponse>(args.at(0)));
    } else if (signal == "searchCoursePagedReply") {
        addPaged(m, *record<VX::SearchCoursePagedResponse>(args.at(0)));
    } else if (signal == "getPageIndexCoursesReply") {
        auto r = record<VX::GetPageIndexCoursesResponse>(args.at(0));
        addPaged(m, *r);
        m.insert("offset", qulonglong(r->offset));
    } else if (signal == "getPageIndexSearchResultReply") {
        auto r = record<VX::GetPageIndexSearchResultResponse>(args.at(0));
        addPaged(m, *r);
        m.insert("offset", qulonglong(r->offset));
    } else if (signal == "getPraiseReply") {
        auto r = record<VX::GetPraiseResponse>(args.at(0));
        addBase(m, *r);
        m.insert("total", r->total);
        // The sum is a field of the record, apart from the total sent by the server: praises of 3
        // and 2 give 5 while total says 10.
        m.insert("praiseSum", r->praiseSum);
        m.insert("count", r->praises.size());
        // The second entry is looked at only when there is one; it carries the large uid of the
        // praise row.
        if (r->praises.size() > 1)
            m.insert("p1.uid", qulonglong(r->praises[1].uid));
    } else if (signal == "givePraiseReply") {
        addBase(m, *record<VX::GivePraiseResponse>(args.at(0)));
    } else if (signal == "signalCreatePlayRecordIdReply") {
        auto r = record<VX::CreatePlayRecordIdResponse>(args.at(0));
        addBase(m, *r);
        m.insert("play_record_id", qulonglong(r->play_record_id));
    } else if (signal == "setMateReply" || signal == "queryMateReply" || signal == "delMateReply") {
        // The three mate signals share one record type, so only the signal's name tells which
        // command was answered.
        auto r = record<VX::CourseMateResponse>(args.at(0));
        addBase(m, *r);
        m.insert("course_id", r->course_id);
        m.insert("mate.net_path", r->mate_info.net_path);
    } else if (signal == "fetchCoursewareMd5Reply") {
        auto r = record<VX::FetchCoursewareMd5Response>(args.at(0));
        addBase(m, *r);
        m.insert("md5", r->md5);
        m.insert("zip_md5", r->zip_md5);
    } else if (signal == "reportEchoReply") {
        addBase(m, *record<VX::CourseBaseResponse>(args.at(0)));
    } else if (signal == "sigRequestStudensFinished") {
        // This signal has no record: it carries a success flag and raw bytes, which are the reply
        // body on success and the error text in UTF-8 on failure.
        m.insert("ok", args.at(0).toBool());
        m.insert("data", args.at(1).toByteArray());
    }
    // For a signal name not handled above the map is empty, so any check on it fails as a missing
    // key.
    return m;
}

// Watches every signal of a helper.
class SignalWatch {
public:
    // Must be created before the request is sent. The lambda below keeps a pointer to this watch
    // for as long as the helper lives, so the watch must stay alive while the helper can still
    // emit.
    explicit SignalWatch(VX::CourseHttpHelper* helper)
    {
        const QMetaObject* meta = helper->metaObject();
        // Starting after QObject's own methods leaves out signals such as destroyed(), which would
        // otherwise be counted by total().
        for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal)
                continue;
            const QString name = QString::fromLatin1(method.name());
            if (name == "getPageIndexSearchResultReply") {
                // Its argument goes by non-const reference, which a spy cannot store.
                QObject::connect(helper, &VX::CourseHttpHelper::getPageIndexSearchResultReply, helper,
                                 [this](QSharedPointer<VX::GetPageIndexSearchResultResponse>& r) {
                                     // Copies the shared pointer into a variant, so the record
                                     // stays readable after the emission ends.
                                     m_byReference << QList<QVariant>{QVariant::fromValue(r)};
                                 });
                continue;
            }
            // The leading "2" is what the SIGNAL() macro puts before a signature, and QSignalSpy
            // expects it when given text. Spies are QObjects and cannot be copied, hence the
            // pointers in the map.
            m_spies[name] = std::make_unique<QSignalSpy>(helper, ("2" + method.methodSignature()).constData());
        }
    }

    // Adds both stores, since the signal passed by reference has no spy.
    int total() const
    {
        int count = m_byReference.size();
        for (const auto& spy : m_spies)
            count += spy.second->count();
        return count;
    }

    // The one signal emitted and its arguments; empty name when there was none or several.
    QString only(QList<QVariant>* args) const
    {
        // On zero or several signals args is left untouched and the empty name fails the caller's
        // comparison, as it expects a real name there.
        if (total() != 1)
            return QString();
        if (!m_byReference.isEmpty()) {
            *args = m_byReference.first();
            return QStringLiteral("getPageIndexSearchResultReply");
        }
        for (const auto& spy : m_spies) {
            if (spy.second->count() == 1) {
                *args = spy.second->first();
                return spy.first;
            }
        }
        return QString();
    }

    // An unknown name and a signal that never came both give an empty list, so callers check the
    // size before reading an argument. The signal kept in m_byReference is not found here.
    QList<QVariant> first(const QString& name) const
    {
        const auto it = m_spies.find(name);
        return it != m_spies.end() && it->second->count() > 0 ? it->second->first() : QList<QVariant>();
    }

private:
    // Owns one spy per signal, keyed by the bare name without its parameters, which is the form
    // the tables use.
    std::map<QString, std::unique_ptr<QSignalSpy>> m_spies;
    // One entry per emission, each in the same argument-list form that a spy gives, so flatten()
    // need not tell them apart.
    QList<QList<QVariant>> m_byReference;
};

} // namespace

class TestCourseHttpHelper : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;

private slots:
    void initTestCase()
    {
        // Needed before any reply is handled, because the rows below expect Chinese error texts.
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(startApiServer(m_server));
        // Used for any path without a script of its own. Requests in the body tests are thereby
        // answered with success, which lets their reply objects finish and be released.
        m_server.setDefaultReply(HttpScript::text(200, j("{'code':0}")));
    }

    void cleanupTestCase()
    {
        stopApiServer(m_server);
    }

    // Runs after each data row, so the next row starts with no recorded request and the check for
    // a single POST counts only its own.
    void cleanup() { m_server.clearRequests(); }

    void requestBodies_data()
    {
        addRequestColumns();
        const auto row = addRequestRow;
        row("queryCourseList", 10, "/course/user_courses", j("{'kind':1,'phone_no':'13800000000','version':7}"));
        row("joinCourse", 11, "/course/join", j("{'invite_code':'INV-1'}"));
        row("fetchCourseInfo", 12, "/course/playback_record", j("{'course_id':''}"));
        // The version is 1 in this and the three other paged rows, whatever invoke() passed in.
        row("getCoursePagedMeta", 13, "/course/history_meta", j("{'version':1}"));
        row("getPageIndexCourse", 14, "/course/history_page", j("{'offset':0,'version':1}"));
        row("searchCoursePaged", 15, "/course/search_meta", QString::fromUtf8("{\"course_name\":\"数学\",\"version\":1}").toUtf8());
        row("getPageIndexSearchResult", 16, "/course/search_page",
            j("{'course_name':'a','offset':4294967295,'version':1}"));
        row("createTrial", 17, "/course/create_trial", j("{'host_phone':'139'}"));
        row("requestStudens", 18, "/course/members", j("{'course_id':'c-1'}"));
        row("getPraiseRequest", 19, "/course/praise", j("{'course_id':'c-2'}"));
        row("givePraiseRequest", 20, "/course/praise/give", j("{'uid':4294967295,'course_id':'c-3'}"));
        row("creatPlayRecordId", 21, "/course/play_record_id", j("{'course_id':'c-4','play_progress':90}"));
        row("updatePlayRecordTime", 22, "/course/play_record_time",
            j("{'play_record_id':5,'course_id':'c-5','play_progress':-1}"));
        row("getRecordInfo", 23, "/course/record_info", j("{'course_id':'c-6'}"));
        // Set, query and delete share URL id 25 and one path; only "cmd", with 1, 3 and 2, tells
        // the server which is meant.
        row("setMate", 25, "/course/operate_mates",
            j("{'course_id':'c-7','cmd':1,'net_path':'/x','biz_type':2,'public':1}"));
        row("queryMate", 25, "/course/operate_mates",
            j("{'course_id':'c-7','cmd':3,'net_path':'/q','biz_type':2,'public':0}"));
        row("delMate", 25, "/course/operate_mates", j("{'course_id':'c-7','cmd':2,'net_path':'/d','biz_type':0,'public':0}"));
        // For a command other than those three "net_path" is left out of the body altogether, not
        // sent empty.
        row("delMate cmd 4", 25, "/course/operate_mates", j("{'course_id':'c-7','cmd':4,'biz_type':0,'public':0}"));
        row("fetchCoursewareMd5", 38, "/netdisk/preload_md5", j("{'uid':2147483648,'net_path':'/n'}"));
        // "headset" stays a JSON boolean, unlike "public" in the mate rows, which is sent as 1 or
        // 0.
        row("reportEcho", 1, "/rtc/device/echo_report",
            j("{'courseid':'c-8','roomid':4294967295,'teacherid':7,'user_name':'Li','uid':2147483648,"
              "'data':{'brand':'PC','model':'Linux','net_type':6,'sys_type':10,'headset':true}}"));
    }

    void requestBodies()
    {
        QFETCH(QString, method);
        QFETCH(int, urlId);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        // Checks the URL table on its own first, so a wrong id is reported as such and not as a
        // request that went astray.
        QCOMPARE(apiPath(urlId), path);
        VX::CourseHttpHelper helper;
        // Collects guarded pointers to the objects created during the call. They turn null on
        // deletion, which is how the release is seen further down.
        const QList<QPointer<QObject>> made = guardedObjectsMadeBy([&] { invoke(helper, method); });
        // Exact bytes: compact, with the keys in the order Qt writes them.
        RecordedRequest request;
        verifyOnePost(m_server, path, compact(body), &request);
        // A failed check inside verifyOnePost() returns only from that function, so the failure
        // has to be looked up here before the request is used.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(request.headerValues("Content-Type").value(0), QByteArray("application/json"));
        // An empty list would count as released without anything having been watched.
        QVERIFY(!made.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(allGone(made), 5000);
    }

    void replies_data()
    {
        // An empty signal means that nothing may be emitted. checks names only the values a row
        // cares about, using the keys that flatten() writes.
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("gzip");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QVariantMap>("checks");
        const QString unknown = QString::fromUtf8("未知错误");
        auto row = [](const char* name, const char* method, int status, const QByteArray& body, bool gzip,
                      const char* signal, const QVariantMap& checks) {
            QTest::newRow(name) << QString::fromLatin1(method) << status << body << gzip << QString::fromLatin1(signal)
                                << checks;
        };
        // One row for several lenient readings: kind "1" sent as text becomes 1, a null
        // invitationCode becomes an empty string, and the bare 1 in course_list is dropped, so
        // count is 1.
        row("list", "queryCourseList", 200,
            j("{'code':0,'msg':'fine','kind':'1','course_list':[1,{'course_info':{'course_id':'a',"
              "'host_uid':4294967295,'invitationCode':null,'course_name':'Maths'}}]}"),
            false, "courseListReply",
            {{"code", 0}, {"msg", "fine"}, {"kind", 1}, {"count", 1}, {"c0.course_id", "a"},
             {"c0.host_uid", qulonglong(4294967295u)}, {"c0.invitationCode", ""}, {"c0.course_name", "Maths"}});
        // Empty objects are kept as courses with default values, so two of them give a count of 2;
        // only elements that are not objects are dropped.
        row("list gzip", "queryCourseList", 200, j("{'code':0,'course_list':[{},{}]}"), true, "courseListReply",
            {{"code", 0}, {"count", 2}});
        // The code is read strictly although other numbers may come as text: "0" is not taken as
        // success but reported as -1 through the error signal.
        row("list code as text", "queryCourseList", 200, j("{'code':'0'}"), false, "courseListNetError",
            {{"code", -1}, {"text", unknown + ":-1"}});
        // A code with a text of its own shows that text and ignores the server's "no". In the next
        // row 99 has none, so the server's "busy" is shown.
        row("list refused", "queryCourseList", 200, j("{'code':3,'msg':'no'}"), false, "courseListReply",
            {{"code", 3}, {"errorText", QString::fromUtf8("验证失败，请重新登录")}});
        row("list refused, server text", "queryCourseList", 200, j("{'code':99,'msg':'busy'}"), false,
            "courseListReply", {{"code", 99}, {"errorText", "busy"}});
        // An empty body with status 200 is treated like one that cannot be parsed, with code -1.
        row("list empty body", "queryCourseList", 200, QByteArray(), false, "courseListNetError",
            {{"code", -1}, {"text", unknown + ":-1"}});
        row("list code as word", "queryCourseList", 200, j("{'code':'zero'}"), false, "courseListNetError",
            {{"code", -1}, {"text", unknown + ":-1"}});
        // With a bad HTTP status the body is not consulted: its code 0 is ignored and the signal
        // carries 500 as its code.
        row("list status 500", "queryCourseList", 500, j("{'code':0}"), false, "courseListNetError",
            {{"code", 500}, {"text", unknown + ":500"}});
        // room_id arrives as the text "12" and is read as the number 12; only the code is refused
        // in that form.
        row("join", "joinCourse", 200,
            j("{'code':0,'course_id':'j1','info':{'course_info':{'course_id':'j1','room_id':'12'}}}"), false,
            "joinCourseReply", {{"code", 0}, {"course_id", "j1"}, {"info.course_id", "j1"}, {"info.room_id", 12}});
        row("join gzip", "joinCourse", 200, j("{'code':0,'course_id':'j2'}"), true, "joinCourseReply",
            {{"code", 0}, {"course_id", "j2"}});
        row("join bad json", "joinCourse", 200, "{\"code\":0", false, "joinCourseNetError", {{"code", -1}});
        row("course details", "fetchCourseInfo", 200,
            j("{'code':0,'info':{'course_info':{'host_uid':'123'},'teacher_info':{}}}"), false, "fetchCourseInfoReply",
            {{"code", 0}, {"info.host_uid", 123}});
        // Valid JSON, but an array has no fields to read, so it counts as a failed reply.
        row("course details array", "fetchCourseInfo", 200, "[]", false, "fetchCourseInfoNetError",
            {{"code", -1}, {"text", unknown + ":-1"}});
        // The record's own course_id is expected to stay empty although the reply carries one;
        // here the id comes from info alone.
        row("record info", "getRecordInfo", 200, j("{'code':0,'course_id':'r','info':{'course_info':{'course_id':'r'}}}"),
            false, "signalGetRecordInfoReply", {{"code", 0}, {"course_id", ""}, {"info.course_id", "r"}});
        // An "info" that is not an object leaves the course empty without turning the reply into a
        // failure.
        row("trial", "createTrial", 200, j("{'code':0,'try_interval':30,'info':5}"), false, "createTrialReply",
            {{"code", 0}, {"try_interval", 30}, {"info.course_id", ""}});
        row("history meta", "getCoursePagedMeta", 200,
            j("{'code':0,'total':12,'pages':2,'page_size':10,'course_list':[{}]}"), true, "getCoursePagedMetaReply",
            {{"total", 12}, {"pages", 2}, {"page_size", 10}, {"count", 1}});
        row("history page", "getPageIndexCourse", 200, j("{'code':0,'offset':1,'course_list':[]}"), false,
            "getPageIndexCoursesReply", {{"offset", 1}, {"count", 0}});
        row("search meta", "searchCoursePaged", 200, j("{'code':0,'total':3,'pages':1}"), false,
            "searchCoursePagedReply", {{"total", 3}, {"pages", 1}});
        row("search page", "getPageIndexSearchResult", 200, j("{'code':0,'offset':4,'course_list':[{}]}"), true,
            "getPageIndexSearchResultReply", {{"offset", 4}, {"count", 1}});
        row("search page status 404", "getPageIndexSearchResult", 404, "nope", false,
            "getPageIndexSearchResultNetError", {{"code", 404}});
        // praiseSum is added up from the entries, 3 + 2 = 5, while total is the 10 sent by the
        // server.
        row("praise", "getPraiseRequest", 200,
            j("{'code':0,'total':10,'praises':[{'uid':7,'praise':3},{'uid':4294967295,'praise':2}]}"), true,
            "getPraiseReply",
            {{"total", 10}, {"praiseSum", 5}, {"count", 2}, {"p1.uid", qulonglong(4294967295u)}});
        row("praise code as word", "getPraiseRequest", 200, j("{'code':'x'}"), false, "getPraiseNetError",
            {{"code", -1}});
        // A refusal with a proper integer code comes through the reply signal with its text. The
        // same request with the code as text, in the row further down, takes the error signal.
        row("give praise refused", "givePraiseRequest", 200, j("{'code':52}"), false, "givePraiseReply",
            {{"code", 52}, {"errorText", QString::fromUtf8("点赞数目达到上限")}});
        row("give praise code as text", "givePraiseRequest", 200, j("{'code':'0'}"), false, "givePraiseNetError",
            {{"code", -1}});
        row("play record id", "creatPlayRecordId", 200, j("{'code':0,'play_record_id':4294967295}"), false,
            "signalCreatePlayRecordIdReply", {{"play_record_id", qulonglong(4294967295u)}});
        row("set mate", "setMate", 200, j("{'code':0,'course_id':'m','mate_info':{'net_path':'/n'}}"), false,
            "setMateReply", {{"course_id", "m"}, {"mate.net_path", "/n"}});
        row("query mate", "queryMate", 200, j("{'code':0}"), false, "queryMateReply", {{"code", 0}});
        row("del mate", "delMate", 200, j("{'code':0}"), false, "delMateReply", {{"code", 0}});
        row("del mate failed", "delMate", 500, "", false, "delMateNetError", {{"code", 500}});
        // The server accepts the request, yet no signal may come, because command 4 belongs to
        // none of the three mate signals.
        row("mate cmd 4", "delMate cmd 4", 200, j("{'code':0}"), false, "", {});
        row("md5", "fetchCoursewareMd5", 200, j("{'code':0,'md5':'a','zip_md5':'b','course_id':'z'}"), false,
            "fetchCoursewareMd5Reply", {{"md5", "a"}, {"zip_md5", "b"}});
        row("echo", "reportEcho", 200, j("{'code':0}"), true, "reportEchoReply", {{"code", 0}});
        // The body is handed on byte for byte and not decoded into a record; here it is compared
        // after the gzip layer has been removed.
        row("members", "requestStudens", 200, j("{'code':0,'list':[1]}"), true, "sigRequestStudensFinished",
            {{"ok", true}, {"data", j("{'code':0,'list':[1]}")}});
        // On failure the bytes hold the readable text with the status appended, so receivers must
        // look at the flag before parsing them.
        row("members status 500", "requestStudens", 500, "x", false, "sigRequestStudensFinished",
            {{"ok", false}, {"data", QString(unknown + ":500").toUtf8()}});
        // Progress updates are silent: neither success nor, in the next row, status 503 raises a
        // signal.
        row("progress update", "updatePlayRecordTime", 200, j("{'code':0}"), false, "", {});
        row("progress update failed", "updatePlayRecordTime", 503, "", false, "", {});
        // The failure path of every request the rows above answer only with success.
        const std::pair<const char*, const char*> failures[] = {
            {"getRecordInfo", "signalGetRecordInfoNetError"},
            {"createTrial", "createTrialNetError"},
            {"getCoursePagedMeta", "getCoursePagedMetaNetError"},
            {"getPageIndexCourse", "getPageIndexCoursesNetError"},
            {"searchCoursePaged", "searchCoursePagedNetError"},
            {"creatPlayRecordId", "signalCreatePlayRecordIdNetError"},
            {"setMate", "setMateNetError"},
            {"queryMate", "queryMateNetError"},
            {"fetchCoursewareMd5", "fetchCoursewareMd5NetError"},
            {"reportEcho", "reportEchoNetError"},
        };
        // Each pair becomes one row: "setMate" gives "setMate status 503", which expects
        // setMateNetError with code 503 and the unknown-error text ending in ":503".
        for (const auto& failure : failures) {
            const QByteArray name = QByteArray(failure.first) + " status 503";
            row(name.constData(), failure.first, 503, "", false, failure.second,
                {{"code", 503}, {"text", unknown + ":503"}});
        }
    }

    void replies()
    {
        QFETCH(QString, method);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, gzip);
        QFETCH(QString, signal);
        QFETCH(QVariantMap, checks);
        HttpScript script = HttpScript::text(status, body);
        script.gzip = gzip;
        // Set as the default and not per path, so a row need not name the path its request goes
        // to.
        m_server.setDefaultReply(script);
        VX::CourseHttpHelper helper;
        // Attached before the request is sent, so that no signal can be missed.
        SignalWatch watch(&helper);
        const QList<QPointer<QObject>> made = guardedObjectsMadeBy([&] { invoke(helper, method); });
        QVERIFY(!made.isEmpty());
        // The reply going away is the end of the answer, whatever was emitted.
        QTRY_VERIFY_WITH_TIMEOUT(allGone(made), 5000);
        // Leaves a moment for a surplus or late signal to show up before the emissions are
        // counted.
        QTest::qWait(20);
        // Set back before the comparisons below, because a failing one returns at once and would
        // leave this row's reply in force for later tests.
        m_server.setDefaultReply(HttpScript::text(200, j("{'code':0}")));
        if (signal.isEmpty()) {
            QCOMPARE(watch.total(), 0);
            return;
        }
        // One signal in all, of every signal the helper declares, and the expected one.
        QList<QVariant> args;
        // only() gives an empty name for none or several signals, so this single comparison covers
        // the count as well as the name.
        QCOMPARE(watch.only(&args), signal);
        const QVariantMap got = flatten(signal, args);
        // Walks the expected values, so further entries in got do not matter.
        for (auto it = checks.constBegin(); it != checks.constEnd(); ++it) {
            // Asked separately because a missing key reads as an empty string, which would wrongly
            // satisfy rows that expect "", such as c0.invitationCode.
            QVERIFY2(got.contains(it.key()), qPrintable(it.key()));
            // Compared as text, so 12 from a table matches an unsigned 12 from a record, and bytes
            // match a string, without equal types.
            QCOMPARE(got.value(it.key()).toString(), it.value().toString());
        }
    }

    // Two equal requests under way on one helper must neither be merged nor answered twice.
    void twoRequestsTwoSignals()
    {
        VX::CourseHttpHelper helper;
        QSignalSpy list(&helper, &VX::CourseHttpHelper::courseListReply);
        invoke(helper, "queryCourseList");
        invoke(helper, "queryCourseList");
        QTRY_COMPARE_WITH_TIMEOUT(list.count(), 2, 5000);
        // The count of 2 is checked again after a pause, as a third signal could still follow the
        // moment the wait above ended.
        QTest::qWait(50);
        QCOMPARE(list.count(), 2);
    }

    void answerAfterHelperIsGoneIsReleased()
    {
        HttpScript slow = HttpScript::text(200, j("{'code':0}"));
        // The 10-byte body goes out 4 bytes at a time with pauses between, so the answer is still
        // arriving when the helper is destroyed.
        slow.slowIntervalMs = 200;
        slow.chunkSize = 4;
        m_server.setDefaultReply(slow);
        auto helper = std::make_unique<VX::CourseHttpHelper>();
        const QList<QPointer<QObject>> made = guardedObjectsMadeBy([&] { invoke(*helper, "joinCourse"); });
        // Without this the helper could be gone before the request had left, and the case of a
        // running transfer would not be tested.
        QVERIFY(m_server.waitForRequests(1, 5000));
        helper.reset();
        // The objects made for the request must be released even though the helper that started it
        // no longer exists. The limit is longer than elsewhere because the reply is slow.
        QTRY_VERIFY_WITH_TIMEOUT(allGone(made), 10000);
        // Restores the plain success reply for the tests that follow.
        m_server.setDefaultReply(HttpScript::text(200, j("{'code':0}")));
    }

    // Last: the HTTP thread goes, so every request after it fails in transport.
    void transportFailure()
    {
        VX::GlobalNetworkManager::instance()->exitThread();
        VX::CourseHttpHelper helper;
        SignalWatch watch(&helper);
        QSignalSpy members(&helper, &VX::CourseHttpHelper::sigRequestStudensFinished);
        // Covers both ways of reporting a failure: an error signal with code and text, and the
        // members signal with its flag and bytes.
        const QList<QPointer<QObject>> made = guardedObjectsMadeBy([&] {
            invoke(helper, "joinCourse");
            invoke(helper, "requestStudens");
        });
        QTRY_VERIFY_WITH_TIMEOUT(allGone(made), 5000);
        // One signal per request: a failure must be neither swallowed nor reported twice.
        QCOMPARE(watch.total(), 2);
        const QList<QVariant> join = watch.first(QStringLiteral("joinCourseNetError"));
        // first() returns an empty list when the signal never came, so the size is checked before
        // the arguments are read.
        QCOMPARE(join.size(), 2);
        // Only a non-zero code and some text are asked for, since no HTTP status exists in this
        // case that could be compared.
        QVERIFY(join.at(0).toInt() != 0);
        QVERIFY(!join.at(1).toString().isEmpty());
        QCOMPARE(members.count(), 1);
        QCOMPARE(members.first().at(0).toBool(), false);
        QVERIFY(!members.first().at(1).toByteArray().isEmpty());
    }
};

// The moc output is included right after this because the class with Q_OBJECT is declared in a
// .cpp and not in a header.
VX_TEST_MAIN(TestCourseHttpHelper)
#include "tst_coursehttphelper.moc"
