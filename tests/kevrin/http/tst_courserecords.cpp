/*
 * Checks how JSON course replies become structs: single courses, course lists, pages and praise
 * counts, along with which course updates reach the installed sink. The table tests come in pairs:
 * a slot ending in _data fills rows, and the slot of the same name runs once per row, parses that
 * row's JSON and compares the result. Tests that watch updates install a RecordingSink living on
 * their own stack, and cleanup() uninstalls it after the test, so no later parse can reach a
 * destroyed object.
 */
#include "jsontext.h"
#include "testenvironment.h"

#include "base/locale.h"
#include "kevrin/http/courseinfo.h"
#include "kevrin/http/courseresponse.h"
#include "kevrin/http/servererrortext.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using VX::Test::j;

namespace {

// Text that doesn't parse, or whose top level is not an object, gives an empty object here. A typo
// in a row's JSON therefore looks like absent keys, not like a parse error.
QJsonObject object(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

// Every field of a course as one map, so a table can name the field it checks.
QVariantMap fields(const VX::CourseInfo& c)
{
    // The casts give ids and times the same QVariant types the rows expect. Keys are the names
    // used by the tables and can differ from the JSON: the JSON key isallowgood is checked under
    // praiseEnabled.
    return {
        {"host_uid", qulonglong(c.host_uid)},
        {"host_phone", c.host_phone},
        {"course_id", c.course_id},
        {"room_id", qulonglong(c.room_id)},
        {"invitationCode", c.invitationCode},
        {"course_name", c.course_name},
        {"course_time", qlonglong(c.course_time)},
        {"duration", c.duration},
        {"flag", c.flag},
        {"isrecord", c.isrecord},
        {"recordurl", c.recordurl},
        {"record_md5", c.record_md5},
        {"record_dura", qlonglong(c.record_dura)},
        {"can_give_score", c.can_give_score},
        {"praiseEnabled", c.praiseEnabled},
        {"class_type", c.class_type},
        {"classmode", c.classmode},
        {"board", c.board},
        {"assist_uid", qulonglong(c.assist_uid)},
        {"mate.net_path", c.mate_info.net_path},
        {"mate.origin_url", c.mate_info.origin_url},
        {"mate.trans_url", c.mate_info.trans_url},
        {"mate.trans_status", c.mate_info.trans_status},
        {"mate.trans_zip_url", c.mate_info.trans_zip_url},
        {"mate.md5", c.mate_info.md5},
        {"teacher.photo_url", c.teacher_info.photo_url},
        {"teacher.nick_name", c.teacher_info.nick_name},
    };
}

// Stands in for the course model: records what reaches it.
class RecordingSink : public VX::CourseRecordSink {
public:
    // Id the sink reports as the current course; left empty, it stands for no course being open.
    QString current;
    // Kept in order of arrival, so a test can check both how many updates came and what the first
    // one held.
    QList<QJsonObject> updates;
    // Mutable because the counting happens inside the const currentCourseId().
    mutable int idQueries = 0;

    QString currentCourseId() const override
    {
        ++idQueries;
        return current;
    }
    void updateRecordInfo(const QJsonObject& courseInfo) override { updates << courseInfo; }
};

} // namespace

// Qt Test finds the private slots by name. Renaming only one half of a pair such as courseField
// and courseField_data separates the test from its rows.
class TestCourseRecords : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, so all tests see the same locale texts.
    void initTestCase() { VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt")); }

    // Runs after every test function and every table row, also when a comparison failed and the
    // test returned early.
    void cleanup() { VX::setCourseRecordSink(nullptr); }

    void defaults()
    {
        const VX::CourseInfo info;
        // -1 stays distinct from 0, which is what a class_type sent as text produces in the table
        // below.
        QCOMPARE(info.class_type, -1);
        QCOMPARE(info.praiseEnabled, false);
        QCOMPARE(info.host_uid, 0u);
        QCOMPARE(info.board, 0);
        const VX::CourseBaseResponse base;
        // Code 0 is a readable reply in responseParse(), so an untouched response must not start
        // at 0.
        QCOMPARE(base.code, -1);
    }

    void courseField_data()
    {
        QTest::addColumn<QByteArray>("courseInfo");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        // The values must be streamed in the order the columns were added, with matching types;
        // the lambda keeps that in one place.
        auto row = [](const char* name, const QByteArray& json, const char* field, const QVariant& expected) {
            QTest::newRow(name) << json << QString::fromLatin1(field) << expected;
        };
        row("host_uid as text", j("{'host_uid':'123'}"), "host_uid", qulonglong(123));
        row("host_uid as number", j("{'host_uid':123}"), "host_uid", qulonglong(123));
        // 4294967295 is 2^32 - 1, the largest unsigned 32-bit id.
        row("host_uid at the top", j("{'host_uid':4294967295}"), "host_uid", qulonglong(4294967295u));
        // 2^31 is one above the signed 32-bit maximum, so reading the text as a signed int would
        // lose this id.
        row("host_uid 2^31 as text", j("{'host_uid':'2147483648'}"), "host_uid", qulonglong(2147483648u));
        // Out-of-range ids become 0 and do not wrap; a plain cast of -1 would give 4294967295.
        row("host_uid negative", j("{'host_uid':-1}"), "host_uid", qulonglong(0));
        row("host_uid above range", j("{'host_uid':4294967296}"), "host_uid", qulonglong(0));
        // A fraction is refused outright: 12.5 gives 0, not 12.
        row("host_uid fraction", j("{'host_uid':12.5}"), "host_uid", qulonglong(0));
        row("assist_uid at the top", j("{'assist_uid':'4294967295'}"), "assist_uid", qulonglong(4294967295u));
        row("room_id as text", j("{'room_id':'77'}"), "room_id", qulonglong(77));
        // Unlike the ids, duration takes only a JSON number; '60' as text ends up as 0.
        row("duration as text", j("{'duration':'60'}"), "duration", 0);
        row("duration as number", j("{'duration':60}"), "duration", 60);
        // The number is above 32 bits and must come out as plain digits, without an exponent.
        row("host_phone as number", j("{'host_phone':13800000000}"), "host_phone", QStringLiteral("13800000000"));
        row("host_phone as text", j("{'host_phone':'+86 138'}"), "host_phone", QStringLiteral("+86 138"));
        row("isallowgood true", j("{'isallowgood':true}"), "praiseEnabled", true);
        row("isallowgood 1", j("{'isallowgood':1}"), "praiseEnabled", true);
        row("isallowgood text 1", j("{'isallowgood':'1'}"), "praiseEnabled", true);
        // Only true, 1 and '1' switch praise on in these rows; 2 is not treated as "non-zero means
        // true".
        row("isallowgood 2", j("{'isallowgood':2}"), "praiseEnabled", false);
        // A time of this size needs 64 bits, yet lies below 2^53, so it also survives exactly when
        // JSON holds it as a double.
        row("course_time as text", j("{'course_time':'1700000000123'}"), "course_time", qlonglong(1700000000123LL));
        row("course_time as number", j("{'course_time':1700000000123}"), "course_time", qlonglong(1700000000123LL));
        row("record_dura", j("{'record_dura':3600}"), "record_dura", qlonglong(3600));
        row("class_type", j("{'class_type':2}"), "class_type", 2);
        // The result is 0 and not the default -1, so a value of the wrong type does overwrite this
        // field.
        row("class_type as text", j("{'class_type':'2'}"), "class_type", 0);
        // No conversion here, in contrast to host_phone, where a number is turned into text.
        row("course_id as number", j("{'course_id':5}"), "course_id", QString());
        row("board", j("{'board':3}"), "board", 3);
    }

    void courseField()
    {
        QFETCH(QByteArray, courseInfo);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        QJsonObject course;
        course.insert(QStringLiteral("course_info"), object(courseInfo));
        VX::CourseInfo info;
        VX::parseCourseInfo(course, &info);
        const QVariantMap got = fields(info);
        // Without this check a misspelt field name would yield an invalid QVariant and look like a
        // parsing failure.
        QVERIFY2(got.contains(field), qPrintable(field));
        QCOMPARE(got.value(field), expected);
    }

    void absentAndRefusedValuesLeaveFields_data()
    {
        QTest::addColumn<QByteArray>("courseInfo");
        QTest::newRow("invitationCode null") << QByteArray(j("{'invitationCode':null,'course_name':5}"));
        QTest::newRow("keys absent") << QByteArray(j("{}"));
    }

    void absentAndRefusedValuesLeaveFields()
    {
        QFETCH(QByteArray, courseInfo);
        VX::CourseInfo info;
        // The preset values differ from the defaults, so a parser that reset fields to empty or 0
        // would be caught.
        info.invitationCode = QStringLiteral("KEEP");
        info.course_name = QStringLiteral("Name");
        info.host_uid = 9;
        info.board = 4;
        QJsonObject course;
        course.insert(QStringLiteral("course_info"), object(courseInfo));
        VX::parseCourseInfo(course, &info);
        QCOMPARE(info.invitationCode, QStringLiteral("KEEP"));
        QCOMPARE(info.course_name, QStringLiteral("Name"));
        QCOMPARE(info.host_uid, 9u);
        QCOMPARE(info.board, 4);
    }

    void mateAndTeacher()
    {
        const QJsonObject course = object(j("{"
             "            'mate_info': {'net_path': '/a b', 'origin_url': 'http://h:81/dir/my file 课件.pdf',"
             "                          'trans_url': '', 'trans_status': 2,"
             "                          'trans_zip_url': 'http://h/x y.zip', 'md5': 'abc'},"
             "            'teacher_info': {'photo_url': 'http://p', 'nick_name': 'Ms Li'}}"));
        RecordingSink sink;
        sink.current = QStringLiteral("c1");
        VX::setCourseRecordSink(&sink);
        VX::CourseInfo info;
        // The id matches the sink's current course on purpose: the silence checked at the end then
        // comes from the absent course_info, not from differing ids.
        info.course_id = QStringLiteral("c1");
        VX::parseCourseInfo(course, &info);
        const QVariantMap got = fields(info);
        QCOMPARE(got.value("mate.net_path").toString(), QStringLiteral("/a b"));
        // Only origin_url is percent-encoded: the space becomes %20 and the Chinese characters
        // their UTF-8 bytes, while port and slashes stay. trans_zip_url and net_path keep their
        // raw spaces.
        QCOMPARE(got.value("mate.origin_url").toString(),
                 QStringLiteral("http://h:81/dir/my%20file%20%E8%AF%BE%E4%BB%B6.pdf"));
        QCOMPARE(got.value("mate.trans_url").toString(), QString());
        QCOMPARE(got.value("mate.trans_status").toInt(), 2);
        QCOMPARE(got.value("mate.trans_zip_url").toString(), QStringLiteral("http://h/x y.zip"));
        QCOMPARE(got.value("mate.md5").toString(), QStringLiteral("abc"));
        QCOMPARE(got.value("teacher.photo_url").toString(), QStringLiteral("http://p"));
        QCOMPARE(got.value("teacher.nick_name").toString(), QStringLiteral("Ms Li"));
        // No course_info: the model is not asked at all.
        QCOMPARE(sink.idQueries, 0);
        QVERIFY(sink.updates.isEmpty());
    }

    void boardReachesOnlyTheCurrentCourse_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("updates");
        QTest::addColumn<int>("board");
        QTest::newRow("second course is current") << "c2" << 1 << 22;
        // The third course in the body has no course_id, so an empty current id must not count as
        // a match for it. With no updates expected, the board column is not read.
        QTest::newRow("no current course") << "" << 0 << -1;
        QTest::newRow("current course not in the list") << "c9" << 0 << -1;
    }

    void boardReachesOnlyTheCurrentCourse()
    {
        QFETCH(QString, current);
        QFETCH(int, updates);
        QFETCH(int, board);
        RecordingSink sink;
        sink.current = current;
        VX::setCourseRecordSink(&sink);
        // Each board value is different, so 22 proves that the update came from c2 and not from a
        // neighbour.
        const QByteArray body = j("{'code':0,'course_list':["
             "            {'course_info':{'course_id':'c1','board':11}},"
             "            {'course_info':{'course_id':'c2','board':22}},"
             "            {'course_info':{'board':33}},"
             "            {'course_info':{'course_id':'c3','board':44}}]}");
        VX::CourseListResponse list;
        QVERIFY(VX::parseCourseListResponse(body, &list));
        QCOMPARE(list.course_list.size(), 4);
        QCOMPARE(list.course_list[1].board, 22);
        QCOMPARE(sink.updates.size(), updates);
        // Guards the index, as rows expecting no update leave the list empty.
        if (updates)
            QCOMPARE(sink.updates[0].value(QStringLiteral("board")).toInt(), board);
    }

    void withoutSinkNothingBreaks()
    {
        VX::CourseInfo info;
        VX::parseCourseInfo(object(j("{'course_info':{'course_id':'c1','board':5}}")), &info);
        QCOMPARE(info.board, 5);
    }

    void responseParse_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("courses");
        const QString unknown = QString::fromUtf8("未知错误");
        QTest::newRow("code 0") << QByteArray(j("{'code':0,'course_list':[]}")) << true << 0 << 0;
        // The code must be a whole JSON number; text is refused even when it holds digits, and the
        // code stays -1.
        QTest::newRow("code as text 0") << QByteArray(j("{'code':'0'}")) << false << -1 << 0;
        QTest::newRow("code as text 5") << QByteArray(j("{'code':'5'}")) << false << -1 << 0;
        QTest::newRow("code as word") << QByteArray(j("{'code':'ok'}")) << false << -1 << 0;
        QTest::newRow("code as flag") << QByteArray(j("{'code':false}")) << false << -1 << 0;
        QTest::newRow("code as fraction") << QByteArray(j("{'code':0.5}")) << false << -1 << 0;
        // The list is still read when the code is missing: one empty object gives one course.
        QTest::newRow("no code") << QByteArray(j("{'course_list':[{}]}")) << false << -1 << 1;
        QTest::newRow("empty body") << QByteArray() << false << -1 << 0;
        QTest::newRow("not json") << QByteArray("ok") << false << -1 << 0;
        QTest::newRow("array") << QByteArray("[]") << false << -1 << 0;
        // Of the four elements only the object becomes a course, so the count is 1.
        QTest::newRow("non-object elements skipped")
            << QByteArray(j("{'code':0,'course_list':[1,{'course_info':{'course_id':'x'}},'s',null]}")) << true << 0 << 1;
        QTest::newRow("course_list not an array") << QByteArray(j("{'code':0,'course_list':{}}")) << true << 0 << 0;
    }

    void responseParse()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, readable);
        QFETCH(int, code);
        QFETCH(int, courses);
        VX::CourseListResponse list;
        QCOMPARE(VX::parseCourseListResponse(body, &list), readable);
        QCOMPARE(list.code, code);
        QCOMPARE(list.course_list.size(), courses);
        // The text is built from the code and the parsed message, and must be non-empty even for
        // code 0.
        QCOMPARE(list.errorText, VX::serverErrorText(code, list.msg));
        QVERIFY(!list.errorText.isEmpty());
    }

    void pagedCounts()
    {
        VX::CoursePageResponse page;
        QVERIFY(VX::parseCoursePageResponse(
            j("{'code':0,'total':-5,'pages':4294967295,'page_size':20,'offset':3,'course_list':[{}]}"), &page));
        // A negative total is no count.
        QCOMPARE(page.total, quint64(0));
        QCOMPARE(page.pages, 4294967295u);
        QCOMPARE(page.page_size, 20u);
        QCOMPARE(page.offset, 3u);
        QCOMPARE(page.course_list.size(), 1);
    }

    void praiseSum()
    {
        VX::GetPraiseResponse praise;
        QVERIFY(VX::parseGetPraiseResponse(
            j("{'code':0,'total':30,'praises':[{'uid':7,'praise':3},{'uid':4294967295,'praise':2},5]}"), &praise));
        QCOMPARE(praise.total, 30);
        // Here the non-object element 5 keeps its place as an entry with uid 0, whereas a course
        // list drops such elements.
        QCOMPARE(praise.praises.size(), 3);
        QCOMPARE(praise.praises[1].uid, 4294967295u);
        QCOMPARE(praise.praises[2].uid, 0u);
        // Summed from the entries, 3 + 2 + 0 = 5, independently of the total of 30 sent in the
        // reply.
        QCOMPARE(praise.praiseSum, 5);
        VX::GetPraiseResponse huge;
        QVERIFY(VX::parseGetPraiseResponse(
            j("{'code':0,'praises':[{'uid':1,'praise':4294967295},{'uid':2,'praise':4294967295}]}"), &huge));
        // The true sum, 8589934590, does not fit, so it is capped at 2147483647 and does not wrap.
        QCOMPARE(huge.praiseSum, std::numeric_limits<qint32>::max());
    }
};

// The class is declared with Q_OBJECT in a .cpp file, so its generated .moc has to be included
// after the class definition.
VX_TEST_CORE_MAIN(TestCourseRecords)
#include "tst_courserecords.moc"
