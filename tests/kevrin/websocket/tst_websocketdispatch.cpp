/*
 * Checks how an incoming message id and its text body turn into signals. Rows of a data table go
 * through WebSocketJobDispatcher::dispatch(), and lambdas connected to the dispatcher and to its
 * course agent write each signal they receive, with its arguments, as one string into a shared
 * list. The list is emptied before every row and compared as a whole afterwards, so a missing, an
 * extra or a wrongly routed signal fails the row. The dispatcher is a singleton that outlives the
 * rows, so the connections are made once, before the first of them.
 */
#include "testenvironment.h"

#include "kevrin/websocket/websocketjobdispatcher.h"

#include <QJsonDocument>
#include <QtTest>

using namespace VX;

namespace {

// QJsonObject keeps its keys sorted, so the compact text depends on the content and not on the
// order of the incoming body. That is why {"courseid":"c9","course_flag":1} is expected back with
// course_flag first: '_' sorts before 'i'.
QString compact(const QJsonObject& obj)
{
    return QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Compact));
}

// Each arg() call fills the lowest marker still left. After host_uid and room_id have taken %1 and
// %2, the two-string call fills %3 and %4 together, and the numbers go on from %5. Reordering the
// calls would put values under the wrong label.
QString describe(const SupervisionCourseInfo& i)
{
    return QStringLiteral("host_uid=%1,room_id=%2,course_id=%3,nick=%4,subject=%5,course_time=%6,"
                          "grade=%7,dept_id=%8,phone=%9")
        .arg(i.host_uid)
        .arg(i.room_id)
        .arg(i.course_id, i.host_nick_name)
        .arg(i.subject)
        .arg(i.course_time)
        .arg(i.grade)
        .arg(i.dept_id)
        .arg(i.host_phone);
}

} // namespace

class TstWebSocketDispatch : public QObject {
    Q_OBJECT

private:
    // One entry per received signal, in the form "signal|arguments", in order of arrival.
    QStringList m_seen;

private slots:
    // Connects the recorder once for the whole run. Doing this in init() would add another set of
    // connections to the same singleton before each row, and one signal would then be recorded
    // several times.
    void initTestCase()
    {
        WebSocketJobDispatcher* d = WebSocketJobDispatcher::instance();
        WebSocketCourseDispatchAgent* a = d->courseDispatchAgent();
        QVERIFY(a);
        // The agent is a child of the dispatcher, so Qt deletes it together with its parent.
        QCOMPARE(a->parent(), d);
        connect(d, &WebSocketJobDispatcher::loginResponseNotify, this,
                [this](const QString& text) { m_seen << "loginResponseNotify|" + text; });
        connect(d, &WebSocketJobDispatcher::fileSysNotify, this,
                [this](int id, const QString& text) { m_seen << QStringLiteral("fileSysNotify|%1|%2").arg(id).arg(text); });
        connect(d, &WebSocketJobDispatcher::forceLogoutNotify, this,
                [this]() { m_seen << QStringLiteral("forceLogoutNotify"); });
        // The id is an enum here, so it is cast to int to get the plain number into the entry, as
        // in "scoreNotify|121|...".
        connect(d, &WebSocketJobDispatcher::scoreNotify, this, [this](WebSocketMsgId id, const QString& text) {
            m_seen << QStringLiteral("scoreNotify|%1|%2").arg(int(id)).arg(text);
        });
        connect(a, &WebSocketCourseDispatchAgent::futureCourseNotify, this, [this](int id, const QJsonObject& o) {
            m_seen << QStringLiteral("futureCourseNotify|%1|%2").arg(id).arg(compact(o));
        });
        connect(a, &WebSocketCourseDispatchAgent::historyCourseUpdateNotify, this,
                [this](int id, const QJsonObject& o) {
                    m_seen << QStringLiteral("historyCourseUpdateNotify|%1|%2").arg(id).arg(compact(o));
                });
        connect(a, &WebSocketCourseDispatchAgent::historyCourseDeleteNotify, this,
                [this](int id, const QJsonObject& o) {
                    m_seen << QStringLiteral("historyCourseDeleteNotify|%1|%2").arg(id).arg(compact(o));
                });
        connect(a, &WebSocketCourseDispatchAgent::historyListUpdatedNotify, this,
                [this]() { m_seen << QStringLiteral("historyListUpdatedNotify"); });
        connect(a, &WebSocketCourseDispatchAgent::supervisionCourseAddedNotify, this,
                [this](const SupervisionCourseInfo& i) { m_seen << "supervisionCourseAddedNotify|" + describe(i); });
        connect(a, &WebSocketCourseDispatchAgent::supervisionCourseRemovedNotify, this,
                [this](const SupervisionCourseInfo& i) { m_seen << "supervisionCourseRemovedNotify|" + describe(i); });
    }

    // Runs before every data row too, so one row's signals never count towards the next.
    void init() { m_seen.clear(); }

    // A string literal streamed into a row is stored as a QString, which is why the body column
    // has that type. An empty expected list means that the message must raise none of the recorded
    // signals.
    void dispatch_data()
    {
        QTest::addColumn<int>("msgid");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("expected");

        // What describe() gives for a record in which no field was filled: zero for the numbers
        // and empty text for the strings.
        const QString defaults = QStringLiteral(
            "host_uid=0,room_id=0,course_id=,nick=,subject=0,course_time=0,grade=0,dept_id=0,phone=");

        QTest::newRow("101 sign-in reply") << 101 << "{\"start_seq\":3,\"reconnect\":1}"
                                           << QStringList{"loginResponseNotify|{\"start_seq\":3,\"reconnect\":1}"};
        // The sign-in reply is handed on as raw text without being parsed, so even a body that is
        // not JSON arrives unchanged.
        QTest::newRow("101 not json") << 101 << "oops" << QStringList{"loginResponseNotify|oops"};
        // A flag of 1 does not turn 111 into a history notice; the same body under 112 does.
        QTest::newRow("111 added") << 111 << "{\"course\":{\"course_info\":{\"flag\":1}}}"
                                   << QStringList{"futureCourseNotify|111|{\"course\":{\"course_info\":{\"flag\":1}}}"};
        // For 112 the numeric course.course_info.flag chooses the signal: 1 goes to the history
        // update, while 0, the text "1" and a missing value go to the future course signal.
        QTest::newRow("112 A past") << 112 << "{\"course\":{\"course_info\":{\"flag\":1}}}"
                                    << QStringList{"historyCourseUpdateNotify|112|{\"course\":{\"course_info\":{\"flag\":1}}}"};
        QTest::newRow("112 A flag 0") << 112 << "{\"course\":{\"course_info\":{\"flag\":0}}}"
                                      << QStringList{"futureCourseNotify|112|{\"course\":{\"course_info\":{\"flag\":0}}}"};
        QTest::newRow("112 A flag text") << 112 << "{\"course\":{\"course_info\":{\"flag\":\"1\"}}}"
                                         << QStringList{"futureCourseNotify|112|{\"course\":{\"course_info\":{\"flag\":\"1\"}}}"};
        QTest::newRow("112 A no course_info") << 112 << "{\"course\":{}}"
                                              << QStringList{"futureCourseNotify|112|{\"course\":{}}"};
        QTest::newRow("112 A no course") << 112 << "{}" << QStringList{"futureCourseNotify|112|{}"};
        // An array is valid JSON but not an object, so the handler goes on with an empty object
        // and still raises the signal.
        QTest::newRow("112 A not json") << 112 << "[1,2]" << QStringList{"futureCourseNotify|112|{}"};
        // 113 reads its flag from course_flag at the top level, not from the nested course_info
        // that 112 uses. Without the flag the notice counts as a future course.
        QTest::newRow("113 B past") << 113 << "{\"courseid\":\"c9\",\"course_flag\":1}"
                                    << QStringList{"historyCourseDeleteNotify|113|{\"course_flag\":1,\"courseid\":\"c9\"}"};
        QTest::newRow("113 B future") << 113 << "{\"courseid\":\"c9\",\"course_flag\":0}"
                                      << QStringList{"futureCourseNotify|113|{\"course_flag\":0,\"courseid\":\"c9\"}"};
        QTest::newRow("113 B no flag") << 113 << "{\"courseid\":\"c9\"}"
                                       << QStringList{"futureCourseNotify|113|{\"courseid\":\"c9\"}"};
        // For 114 and 115 a class_type of 1 drops the message without a signal. Class type 2, or
        // none at all, lets it through as a future course notice.
        QTest::newRow("114 C one-to-one dropped")
            << 114 << "{\"courseid\":\"c1\",\"course\":{\"course_info\":{\"class_type\":1}}}" << QStringList{};
        QTest::newRow("115 C one-to-one dropped")
            << 115 << "{\"course\":{\"course_info\":{\"class_type\":1}}}" << QStringList{};
        QTest::newRow("114 C class type 2")
            << 114 << "{\"course\":{\"course_info\":{\"class_type\":2}}}"
            << QStringList{"futureCourseNotify|114|{\"course\":{\"course_info\":{\"class_type\":2}}}"};
        QTest::newRow("115 C class type missing") << 115 << "{\"courseid\":\"c1\"}"
                                                  << QStringList{"futureCourseNotify|115|{\"courseid\":\"c1\"}"};
        QTest::newRow("116 over") << 116 << "{\"courseid\":\"c1\"}"
                                  << QStringList{"futureCourseNotify|116|{\"courseid\":\"c1\"}"};
        QTest::newRow("117 material") << 117 << "{\"courseid\":\"c1\",\"mate_info\":{}}"
                                      << QStringList{"futureCourseNotify|117|{\"courseid\":\"c1\",\"mate_info\":{}}"};
        // File notices carry the raw text, so 119 passes on a bare "x" that is not JSON.
        QTest::newRow("118 file") << 118 << "{\"file\":{\"filepath\":\"/a\"}}"
                                  << QStringList{"fileSysNotify|118|{\"file\":{\"filepath\":\"/a\"}}"};
        QTest::newRow("119 conversion") << 119 << "x" << QStringList{"fileSysNotify|119|x"};
        // This signal has no arguments; the id alone says that the list has changed.
        QTest::newRow("120 history list") << 120 << "" << QStringList{"historyListUpdatedNotify"};
        QTest::newRow("121 score card") << 121 << "{\"curr_score\":5}" << QStringList{"scoreNotify|121|{\"curr_score\":5}"};
        QTest::newRow("122 gift") << 122 << "g" << QStringList{"scoreNotify|122|g"};
        QTest::newRow("123 choose") << 123 << "c" << QStringList{"scoreNotify|123|c"};
        QTest::newRow("124 chosen") << 124 << "d" << QStringList{"scoreNotify|124|d"};
        QTest::newRow("150 forced logout") << 150 << "" << QStringList{"forceLogoutNotify"};
        // The body is ignored, and the entry is the same as for an empty one.
        QTest::newRow("150 with a body") << 150 << "{\"why\":1}" << QStringList{"forceLogoutNotify"};
        // Mixed kinds are converted: the number 345 becomes the text course id "345", and the text
        // "7" becomes grade 7. The host_uid 4294967295 is the largest unsigned 32-bit value and
        // would show as -1 if it passed through a signed int.
        QTest::newRow("160 D full record")
            << 160
            << "{\"room_id\":77,\"course_id\":345,\"nick_name\":\"Li\",\"subject\":4,\"course_time\":1700000000,"
               "\"host_uid\":4294967295,\"grade\":\"7\",\"dept_id\":12,\"host_phone\":\"13800000000\"}"
            << QStringList{"supervisionCourseAddedNotify|host_uid=4294967295,room_id=77,course_id=345,nick=Li,"
                           "subject=4,course_time=1700000000,grade=7,dept_id=12,phone=13800000000"};
        // An empty object, or text that is not JSON as in the next row, still raises the signal,
        // with a record of defaults.
        QTest::newRow("161 D defaults") << 161 << "{}" << QStringList{"supervisionCourseRemovedNotify|" + defaults};
        QTest::newRow("160 D not json") << 160 << "nope" << QStringList{"supervisionCourseAddedNotify|" + defaults};
        // The table order: a failing "subject" stops the filling, room_id and course_id stay.
        QTest::newRow("161 D stops at a failing field")
            << 161 << "{\"room_id\":5,\"course_id\":\"c\",\"subject\":{},\"host_uid\":9,\"grade\":3}"
            << QStringList{"supervisionCourseRemovedNotify|host_uid=0,room_id=5,course_id=c,nick=,subject=0,"
                           "course_time=0,grade=0,dept_id=0,phone="};
        // Ids without a route, among them the neighbours 102 and 125 of handled ranges and a
        // negative one, end without a signal.
        QTest::newRow("102 ignored") << 102 << "{}" << QStringList{};
        QTest::newRow("125 ignored") << 125 << "{}" << QStringList{};
        QTest::newRow("10 ignored") << 10 << "{}" << QStringList{};
        QTest::newRow("negative ignored") << -1 << "{}" << QStringList{};
    }

    // The list is compared right after dispatch() returns, with no event loop in between. This
    // works because sender and receiver share a thread, so the signals are delivered during the
    // call.
    void dispatch()
    {
        QFETCH(int, msgid);
        QFETCH(QString, body);
        QFETCH(QStringList, expected);
        WebSocketJobDispatcher::instance()->dispatch(msgid, body);
        QCOMPARE(m_seen, expected);
    }

    // The choice between file and course notices is made in the dispatcher: the "118 file" row
    // gives fileSysNotify, while the agent called directly treats the same id as a course notice.
    void agentIgnoresFileNoticesOnlyWhenNotSentThere()
    {
        // 118 reaches the agent only when handed to it directly; then it counts as a course notice.
        WebSocketJobDispatcher::instance()->courseDispatchAgent()->dispatch(118, QStringLiteral("{}"));
        QCOMPARE(m_seen, QStringList{"futureCourseNotify|118|{}"});
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
VX_TEST_CORE_MAIN(TstWebSocketDispatch)
#include "tst_websocketdispatch.moc"
