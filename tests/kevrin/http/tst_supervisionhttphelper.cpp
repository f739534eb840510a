/*
 * Checks the three GET calls of SupervisionHttpHelper: the request each one sends and the signal
 * it raises for good, odd, refused and failed answers. The request tests set the server's default
 * reply, create a helper with a Watch on its signals, start a call and then look at what was
 * recorded. Most cases are rows of replies_data, which name the expected signal and the values it
 * must carry. Other tests cover the text forms, the shared field table and an unknown route. The
 * final test stops the HTTP thread, so tests that need the network must come before it.
 */
#include "jsontext.h"
#include "testenvironment.h"

#include "apitestserver.h"
#include "httpserver.h"

#include "base/serverurltable.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/httpreply.h"
#include "kevrin/http/supervisionhttphelper.h"

#include <QPointer>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

using VX::Test::apiPath;
using VX::Test::handReply;
using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::j;
using VX::Test::RecordedRequest;
using VX::Test::startApiServer;
using VX::Test::stopApiServer;
using VX::Test::verifyOneSignal;

namespace {

// Starts the call that a data row names. QFAIL returns from this function only, so after an
// unknown name the caller carries on with no request sent and the test already marked as failed.
void invoke(VX::SupervisionHttpHelper& h, const QString& method)
{
    if (method == "fetchCourse")
        h.fetchCourse();
    else if (method == "fetchMonitorHost")
        h.fetchMonitorHost();
    else if (method == "fetchOrgConf")
        h.fetchOrgConf();
    else
        QFAIL(qPrintable("unknown method " + method));
}

// Records the helper's signals from construction on, so it has to exist before the call is
// started. Counting all five together lets a test notice an extra signal as well as a missing one.
struct Watch {
    explicit Watch(VX::SupervisionHttpHelper* h)
        : courses(h, &VX::SupervisionHttpHelper::fetchCourseFinished),
          coursesFailed(h, &VX::SupervisionHttpHelper::fetchCourseNetError),
          host(h, &VX::SupervisionHttpHelper::fetchMonitorHostReply),
          hostFailed(h, &VX::SupervisionHttpHelper::fetchMonitorHostNetError),
          conf(h, &VX::SupervisionHttpHelper::sigOrgConfFinished)
    {
    }

    int total() const
    {
        return courses.count() + coursesFailed.count() + host.count() + hostFailed.count() + conf.count();
    }

    // Name of the one signal and its arguments as a flat map.
    QString only(QVariantMap* m) const
    {
        // With no signal or several, the result is a text such as "<2 signals>". It matches no
        // signal name, so the comparison fails and shows the count.
        if (total() != 1)
            return QStringLiteral("<%1 signals>").arg(total());
        if (courses.count()) {
            const auto list = qvariant_cast<QVector<VX::SupervisionCourseInfo>>(courses.first().at(0));
            m->insert("count", list.size());
            for (int i = 0; i < list.size(); ++i) {
                // Each course gets its own prefix, so the uid of the second one is found under
                // "c1.host_uid".
                const QString p = QStringLiteral("c%1.").arg(i);
                m->insert(p + "host_uid", list[i].host_uid);
                m->insert(p + "room_id", list[i].room_id);
                m->insert(p + "course_id", list[i].course_id);
                // The key follows the JSON name, while the member is called host_nick_name.
                m->insert(p + "nick_name", list[i].host_nick_name);
                m->insert(p + "subject", list[i].subject);
                m->insert(p + "host_phone", list[i].host_phone);
            }
            return QStringLiteral("fetchCourseFinished");
        }
        // The error signals add nothing to the map, so their rows come with empty checks.
        if (coursesFailed.count())
            return QStringLiteral("fetchCourseNetError");
        if (host.count()) {
            m->insert("address", host.first().at(0).toString());
            return QStringLiteral("fetchMonitorHostReply");
        }
        if (hostFailed.count())
            return QStringLiteral("fetchMonitorHostNetError");
        // The total is 1 and the other four counts are 0 at this point, so conf holds the signal
        // and first() is valid.
        const auto resp = qvariant_cast<VX::GetOrgConfReponse>(conf.first().at(0));
        m->insert("ok", conf.first().at(1).toBool());
        m->insert("code", resp.code);
        m->insert("msg", resp.msg);
        m->insert("subjects", resp.subjectInfos.size());
        m->insert("grades", resp.gradeInfos.size());
        m->insert("depts", resp.deptInfos.size());
        // Guarded because failed or empty answers leave the list without a first element.
        if (!resp.gradeInfos.isEmpty())
            m->insert("grade0", resp.gradeInfos[0].toString());
        for (int i = 0; i < resp.deptInfos.size(); ++i)
            m->insert(QStringLiteral("dept%1").arg(i), resp.deptInfos[i].toString());
        return QStringLiteral("sigOrgConfFinished");
    }

    QSignalSpy courses;
    QSignalSpy coursesFailed;
    QSignalSpy host;
    QSignalSpy hostFailed;
    QSignalSpy conf;
};

} // namespace

class TestSupervisionHttpHelper : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;

private slots:
    void initTestCase()
    {
        QVERIFY(startApiServer(m_server));
    }

    void cleanupTestCase()
    {
        stopApiServer(m_server);
    }

    // Runs after every data row too. Without it requests() would count the calls of earlier rows
    // and fail its check for exactly one.
    void cleanup() { m_server.clearRequests(); }

    void requests_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("urlId");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("fetchCourse") << "fetchCourse" << 34 << QByteArray("/course/monitor/rtclass");
        QTest::newRow("fetchMonitorHost") << "fetchMonitorHost" << 35 << QByteArray("/course/monitor/addr");
        QTest::newRow("fetchOrgConf") << "fetchOrgConf" << 36 << QByteArray("/course/org_conf");
    }

    void requests()
    {
        QFETCH(QString, method);
        QFETCH(int, urlId);
        QFETCH(QByteArray, path);
        // Ties the numeric id to the path first, so a change in the URL table shows up here and
        // not as a wrong request later.
        QCOMPARE(apiPath(urlId), path);
        // A refusal is enough here, since this test needs only some signal and doesn't look at
        // which one.
        m_server.setDefaultReply(HttpScript::text(200, j("{'code':1}")));
        VX::SupervisionHttpHelper helper;
        Watch watch(&helper);
        invoke(helper, method);
        QVERIFY(m_server.waitForRequests(1, 5000));
        const QList<RecordedRequest> requests = m_server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("GET"));
        // The whole target has to equal the path, so an added query string would fail the row.
        QCOMPARE(requests[0].target, path);
        QVERIFY(requests[0].body.isEmpty());
        // Waits for the answer as well, so the helper isn't destroyed while its request is still
        // under way.
        QTRY_COMPARE_WITH_TIMEOUT(watch.total(), 1, 5000);
    }

    void replies_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QVariantMap>("checks");
        // Turns the plain literals into the column types. A row lists only the values it cares
        // about: "classes", for instance, says nothing of c1.room_id.
        auto row = [](const char* name, const char* method, int status, const QByteArray& body, const char* signal,
                      const QVariantMap& checks) {
            QTest::newRow(name) << QString::fromLatin1(method) << status << body << QString::fromLatin1(signal)
                                << checks;
        };
        const char* list = "fetchCourse";
        row("classes empty", list, 200, j("{'code':0,'infos':[]}"), "fetchCourseFinished", {{"count", 0}});
        // With code 0 a missing list means no courses, just like an empty one, and is not an
        // error.
        row("classes absent", list, 200, j("{'code':0}"), "fetchCourseFinished", {{"count", 0}});
        // The entry 3 is no object and is skipped, so three entries give a count of 2. The number
        // 345 becomes the text "345", and a uid may be a number or text. Both uids lie above the
        // signed 32-bit range, 4294967295 being the largest unsigned value.
        row("classes", list, 200,
            j("{'code':0,'infos':[{'course_id':345,'host_uid':4294967295,'room_id':7,'nick_name':'T',"
              "'host_phone':'138'},{'course_id':'b','host_uid':'2147483648'},3]}"),
            "fetchCourseFinished",
            {{"count", 2}, {"c0.course_id", "345"}, {"c0.host_uid", 4294967295u}, {"c0.room_id", 7},
             {"c0.nick_name", "T"}, {"c0.host_phone", "138"}, {"c0.subject", 0}, {"c1.course_id", "b"},
             {"c1.host_uid", 2147483648u}});
        // A course without a host is still listed, with the missing numbers read as 0.
        row("classes without host", list, 200, j("{'code':0,'infos':[{'course_id':'x'}]}"), "fetchCourseFinished",
            {{"count", 1}, {"c0.host_uid", 0}, {"c0.subject", 0}});
        // The text "0" counts as success, and an empty object still counts as a course.
        row("classes code as text", list, 200, j("{'code':'0','infos':[{}]}"), "fetchCourseFinished", {{"count", 1}});
        row("classes array", list, 200, "[]", "fetchCourseNetError", {});
        row("classes not json", list, 200, "<html>", "fetchCourseNetError", {});
        // Success has to be stated: a list without a code is an error, even though the list itself
        // is well formed.
        row("classes no code", list, 200, j("{'infos':[]}"), "fetchCourseNetError", {});
        row("classes refused", list, 200, j("{'code':1,'infos':[]}"), "fetchCourseNetError", {});
        // The HTTP status outranks the body, so code 0 doesn't help here.
        row("classes status 500", list, 500, j("{'code':0}"), "fetchCourseNetError", {});

        const char* addr = "fetchMonitorHost";
        row("address", addr, 200, j("{'code':0,'service_addr':'10.0.0.5:8080'}"), "fetchMonitorHostReply",
            {{"address", "10.0.0.5:8080"}});
        row("address host name", addr, 200, j("{'code':0,'service_addr':'mon.example.com:443'}"),
            "fetchMonitorHostReply", {{"address", "mon.example.com:443"}});
        // The colons inside the brackets belong to the host; only the one after them starts the
        // port.
        row("address v6", addr, 200, j("{'code':0,'service_addr':'[::1]:9000'}"), "fetchMonitorHostReply",
            {{"address", "[::1]:9000"}});
        // Upper edge of the port range. The rows below refuse its neighbour 65536 and also 0.
        row("address port 65535", addr, 200, j("{'code':0,'service_addr':'h:65535'}"), "fetchMonitorHostReply",
            {{"address", "h:65535"}});
        row("address port 0", addr, 200, j("{'code':0,'service_addr':'h:0'}"), "fetchMonitorHostNetError", {});
        row("address port 65536", addr, 200, j("{'code':0,'service_addr':'h:65536'}"), "fetchMonitorHostNetError", {});
        row("address without port", addr, 200, j("{'code':0,'service_addr':'h'}"), "fetchMonitorHostNetError", {});
        // Refused although it ends in a valid port, because only host and port are accepted.
        row("address with scheme", addr, 200, j("{'code':0,'service_addr':'http://h:80'}"),
            "fetchMonitorHostNetError", {});
        // The trailing blank is not trimmed away but makes the address invalid.
        row("address with blank", addr, 200, j("{'code':0,'service_addr':'h:80 '}"), "fetchMonitorHostNetError", {});
        row("address empty", addr, 200, j("{'code':0,'service_addr':''}"), "fetchMonitorHostNetError", {});
        row("address absent", addr, 200, j("{'code':0}"), "fetchMonitorHostNetError", {});
        // A valid address alone is not enough; the code must be there and be 0.
        row("address without code", addr, 200, j("{'service_addr':'h:80'}"), "fetchMonitorHostNetError", {});
        row("address refused", addr, 200, j("{'code':2,'service_addr':'h:80'}"), "fetchMonitorHostNetError", {});
        row("address array", addr, 200, "[]", "fetchMonitorHostNetError", {});
        row("address not json", addr, 200, "", "fetchMonitorHostNetError", {});
        row("address status 502", addr, 502, j("{'code':0,'service_addr':'h:80'}"), "fetchMonitorHostNetError", {});

        const char* conf = "fetchOrgConf";
        // The entry 3 is skipped, leaving two departments. Missing ids become -1 and missing names
        // stay empty, so {'parent_id':1} reads "dept_id=-1,parent_id=1,dept_name=". The grade id
        // '7' is accepted as text.
        row("configuration", conf, 200,
            j("{'code':0,'msg':'m','subject_list':[{'subject_id':1,'subject_name':'Maths'}],"
              "'grade_list':[{'grade_id':'7'}],'dept_list':[{'dept_id':1,'dept_name':'A'},{'parent_id':1},3]}"),
            "sigOrgConfFinished",
            {{"ok", true}, {"code", 0}, {"msg", "m"}, {"subjects", 1}, {"grades", 1},
             {"grade0", "grade_id=7,grade_name="}, {"depts", 2}, {"dept0", "dept_id=1,parent_id=-1,dept_name=A"},
             {"dept1", "dept_id=-1,parent_id=1,dept_name="}});
        // A subject list of the wrong type also costs the lists after it: grades and departments
        // have one entry each in the body but come out empty. Code and message are kept, and the
        // call still counts as successful.
        row("configuration, subjects not a list", conf, 200,
            j("{'code':0,'msg':'m','subject_list':{},'grade_list':[{}],'dept_list':[{}]}"), "sigOrgConfFinished",
            {{"ok", true}, {"code", 0}, {"msg", "m"}, {"subjects", 0}, {"grades", 0}, {"depts", 0}});
        // This call has no error signal of its own. Failures arrive through the same signal with
        // ok false, and code stays at -1 when none could be read.
        row("configuration array", conf, 200, "[]", "sigOrgConfFinished", {{"ok", false}, {"code", -1}});
        // A refusal passes on the server's own code and message, so the receiver can show them.
        row("configuration refused", conf, 200, j("{'code':3,'msg':'no'}"), "sigOrgConfFinished",
            {{"ok", false}, {"code", 3}, {"msg", "no"}});
        // A boolean is not converted to 1 but leaves the code at -1.
        row("configuration code as flag", conf, 200, j("{'code':true}"), "sigOrgConfFinished",
            {{"ok", false}, {"code", -1}});
        // The body is ignored for a failed status, so its code 0 must not reach the receiver.
        row("configuration status 500", conf, 500, j("{'code':0}"), "sigOrgConfFinished",
            {{"ok", false}, {"code", -1}, {"msg", ""}, {"subjects", 0}});
    }

    void replies()
    {
        QFETCH(QString, method);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, signal);
        QFETCH(QVariantMap, checks);
        // Set before the call is started, so the request can't be answered with the reply of the
        // previous row.
        m_server.setDefaultReply(HttpScript::text(status, body));
        VX::SupervisionHttpHelper helper;
        Watch watch(&helper);
        invoke(helper, method);
        verifyOneSignal(watch, signal, checks);
    }

    void textForms()
    {
        // A fresh response has code -1, so one that was never filled in doesn't look like a
        // success.
        VX::GetOrgConfReponse empty;
        QCOMPARE(empty.toString(),
                 QStringLiteral("code=-1,msg=,subjectInfos=QVector(),gradeInfos=QVector(),deptInfos=QVector()"));
        VX::GetOrgConfReponse filled;
        filled.code = 0;
        filled.msg = QStringLiteral("ok");
        filled.subjectInfos = {{1, QStringLiteral("Maths")}};
        // Two entries show both separators: a bare comma between the fields of an entry, a comma
        // and a blank between entries.
        filled.deptInfos = {{1, QStringLiteral("A"), -1}, {2, QStringLiteral("B"), 1}};
        QCOMPARE(filled.toString(),
                 QStringLiteral("code=0,msg=ok,subjectInfos=QVector(subject_id=1,subject_name=Maths),"
                                "gradeInfos=QVector(),deptInfos=QVector(dept_id=1,parent_id=-1,dept_name=A, "
                                "dept_id=2,parent_id=1,dept_name=B)"));
        QString streamed;
        // The temporary QDebug is destroyed at the end of the statement, which completes the text
        // before it is compared.
        QDebug(&streamed) << filled.deptInfos[1];
        QCOMPARE(streamed, QStringLiteral("dept_id=2,parent_id=1,dept_name=B"));
    }

    void classNoticeUsesTheSameTable()
    {
        VX::FieldTable<VX::SupervisionCourseInfo> table;
        VX::SupervisionCourseInfo::fieldConverters(table);
        QStringList keys;
        for (const auto& field : table)
            keys << field->key();
        // The order counts as well as the names, because string lists are compared position by
        // position.
        QCOMPARE(keys, (QStringList{"room_id", "course_id", "nick_name", "subject", "course_time", "host_uid", "grade",
                                    "dept_id", "host_phone"}));
        VX::SupervisionCourseInfo info;
        // Most keys are absent here and parsing still succeeds, so the fields are optional. The
        // text '4' is converted to the number 4.
        QVERIFY(VX::parseFields(j("{'course_id':'n','host_uid':4294967295,'dept_id':'4'}"), table, &info));
        QCOMPARE(info.course_id, QStringLiteral("n"));
        QCOMPARE(info.host_uid, 4294967295u);
        QCOMPARE(info.dept_id, 4);
    }

    void unknownRouteIsDropped()
    {
        VX::SupervisionHttpHelper helper;
        Watch watch(&helper);
        // The path differs from the real one only in the capital A, so routes are matched by case.
        // The body would be a valid address, yet neither the reply signal nor the error signal may
        // follow.
        handReply(helper, m_server.url(QStringLiteral("/course/monitor/Addr")), j("{'code':0,'service_addr':'h:80'}"));
        // A check that fails inside handReply ends only that function, so the test has to stop
        // itself.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(watch.total(), 0);
    }

    void twoCallsTwoSignals()
    {
        m_server.setDefaultReply(HttpScript::text(200, j("{'code':0,'infos':[]}")));
        VX::SupervisionHttpHelper helper;
        Watch watch(&helper);
        helper.fetchCourse();
        // Started while the first call is still open: the two must not be merged, nor may one
        // cancel the other.
        helper.fetchCourse();
        QTRY_COMPARE_WITH_TIMEOUT(watch.courses.count(), 2, 5000);
        // Leaves time for a surplus signal to arrive before the total is checked.
        QTest::qWait(50);
        QCOMPARE(watch.total(), 2);
    }

    // Last: without the HTTP thread every request fails in transport.
    void transportFailure()
    {
        VX::GlobalNetworkManager::instance()->exitThread();
        VX::SupervisionHttpHelper helper;
        Watch watch(&helper);
        helper.fetchOrgConf();
        helper.fetchMonitorHost();
        helper.fetchCourse();
        // Waits for three signals in all, whatever their order. The checks below then show that
        // each call raised exactly one.
        QTRY_COMPARE_WITH_TIMEOUT(watch.total(), 3, 5000);
        QCOMPARE(watch.conf.count(), 1);
        QCOMPARE(watch.conf.first().at(1).toBool(), false);
        // The response keeps its initial code, as there was no answer to read one from.
        QCOMPARE(qvariant_cast<VX::GetOrgConfReponse>(watch.conf.first().at(0)).code, -1);
        QCOMPARE(watch.hostFailed.count(), 1);
        QCOMPARE(watch.coursesFailed.count(), 1);
    }
};

VX_TEST_CORE_MAIN(TestSupervisionHttpHelper)
#include "tst_supervisionhttphelper.moc"
