// The client's own request helpers against the local service process: every
// endpoint the client calls today, the records they parse compared with the
// committed demo data, refused sign-ins and a service that refuses bad data.

#include "clientfixture.h"
#include "localservicefixture.h"
#include "testenvironment.h"

#include "base/loguploadrecord.h"
#include "kevrin/filesystem/upload/filesystemuploader.h"
#include "kevrin/http/avatarsettinghttphelper.h"
#include "kevrin/http/coursehttphelper.h"
#include "kevrin/http/demoroomservice.h"
#include "kevrin/http/httphelperbase.h"
#include "kevrin/http/httpreply.h"
#include "base/serverurltable.h"
#include "kevrin/http/responseerror.h"
#include "kevrin/http/scorehttphelper.h"
#include "kevrin/http/statistic.h"
#include "kevrin/mainwindow/tokenkeeper/tokenkeeper.h"
#include "kevrin/model/course/qthttproomservice.h"
#include "kevrin/plogin/loginhttphelper.h"
#include "kevrin/room/gadgethttphelper.h"
#include "kevrin/plogin/reloginhttphelper.h"
#include "kevrin/plogin/storedlogin.h"
#include "kevrin/plogin/verifyhttphelper.h"
#include "kevrin/settings/globalconfig.h"
#include "kevrin/settings/secretstore.h"
#include "kevrin/settings/userconfig.h"
#include "kevrin/websocket/globalwebsocketmanager.h"
#include "logcourier/uploader.h"
#include "sdk/orvix/replayfile.h"
#include "sdk/orvix/roomsocket.h"
#include "sdk/skyhaul/skyhaul.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <optional>
#include <vector>
#include <string>

using namespace VX;
using VX::Test::LocalServiceProcess;
using VX::Test::MainWindowStandIn;
using VX::Test::RoomClient;
using VX::Test::SignedIn;

namespace {

// The phone numbers are keys into the demo data: signInAs looks an account up by phone and takes
// its password from there, and several rows name uids and course ids that belong to these
// accounts. Changing an account or course in the demo data therefore means changing these
// constants and the literal uids further down with it.
const QString kTeacherPhone = QStringLiteral("13800000001");
const QString kAssistantPhone = QStringLiteral("13800000002");
const QString kStudentPhone = QStringLiteral("13800000011");
const QString kStudent2Phone = QStringLiteral("13800000012");
// This account's uid lies above 2^31, so it does not fit a signed 32-bit integer. Rows that use it
// catch a uid that turned negative or was cut on its way through JSON, the room connection or the
// class tools.
const QString kHighUidPhone = QStringLiteral("13800000013");
// The class tool, praise and room tests need this course to be running while they execute.
// recordedClass ends it for good, and the service does not reopen it within the run.
const QString kLiveCourse = QStringLiteral("demo-live-maths");
const QString kLaterCourse = QStringLiteral("demo-later-physics");
const QString kPastCourse = QStringLiteral("demo-past-english");

// Gives the lower-case hex digest in which the service hands a password out after a code sign-in.
// The text is hashed as Latin-1, so the helper fits the plain ASCII passwords of the demo
// accounts; a character outside Latin-1 would be replaced before hashing and give a different
// digest.
QString md5Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toLatin1(), QCryptographicHash::Md5).toHex());
}

// Reads a top-level array of the demo data. A key that is missing or holds no array yields an
// empty array, so a loop over a misspelt key simply runs zero times instead of failing.
QJsonArray demoList(const char* key)
{
    return LocalServiceProcess::demoData().value(QLatin1String(key)).toArray();
}

// Linear search by course_id. An unknown id gives an empty object, whose fields then read as 0,
// false or an empty string, so a wrong id in a test shows up as mismatching values in
// compareCourse and not as an error here.
QJsonObject demoCourse(const QString& courseId)
{
    for (const QJsonValue& course : demoList("courses")) {
        if (course.toObject().value(QLatin1String("course_id")).toString() == courseId)
            return course.toObject();
    }
    return QJsonObject();
}

QJsonObject demoAccountByUid(quint32 uid)
{
    for (const QJsonValue& account : demoList("accounts")) {
        // The number goes through double because QJsonValue::toInt returns its default for a value
        // outside the int range. A double holds integers up to 2^53 exactly, so a uid such as
        // 3000000000 survives the trip, while toInt would give 0.
        if (quint32(account.toObject().value(QLatin1String("uid")).toDouble()) == uid)
            return account.toObject();
    }
    return QJsonObject();
}

// The one way these tests read an unsigned 32-bit number from JSON, room ids and the uids under
// "teacher" and "assistant" included. A missing key reads as 0, which the tests treat as no uid.
quint32 uidOf(const QJsonObject& object, const char* key = "uid")
{
    return quint32(object.value(QLatin1String(key)).toDouble());
}

// Membership as the tests expect the service to see it: teacher, assistant or one of the listed
// students. Since an absent teacher or assistant reads as 0, the answer is meaningful for a
// nonzero uid only.
bool isMember(const QJsonObject& course, quint32 uid)
{
    if (uidOf(course, "teacher") == uid || uidOf(course, "assistant") == uid)
        return true;
    for (const QJsonValue& student : course.value(QLatin1String("students")).toArray()) {
        if (quint32(student.toDouble()) == uid)
            return true;
    }
    return false;
}

using Headers = std::map<std::string, std::string>;

// Succeeds only if the file opened and the byte count written equals the size asked for. WriteOnly
// truncates an existing file, and the QFile closes at the end of the function, so the upload that
// follows finds the whole content on disk.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Upload reports, from the library's thread.
struct UploadReports {
    // The mutex guards the list because recordUpload appends from the library's thread while the
    // test's wait condition reads it from the main thread. Both sides have to hold it for each
    // access, also when only looking at the last value.
    QMutex mutex;
    QList<int> values;
};

void recordUpload(const char*, int progress, void* context)
{
    // The context is the address given to register_progress, so the UploadReports object has to
    // outlive the library's last callback. uploadThroughLibrary ensures this by shutting the
    // library down before its local object goes out of scope.
    auto* reports = static_cast<UploadReports*>(context);
    QMutexLocker locker(&reports->mutex);
    reports->values.append(progress);
}

// A text of the Chinese interface: Han characters and no Latin words.
bool inUiLanguage(const QString& text)
{
    bool han = false;
    // One Latin letter anywhere rejects the text at once, while digits, spaces and punctuation are
    // neutral. At least one character from U+4E00 to U+9FFF must be there, so an empty text or
    // "404" gives false, "错误 404" gives true and "错误 code" gives false.
    for (const QChar c : text) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            return false;
        han = han || (c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff);
    }
    return han;
}

} // namespace

// Lets a header map travel in a QVariant, which QTest::addColumn and QFETCH need for their
// columns. The macro has to stand outside any namespace, and the alias keeps the comma of the
// std::map type out of the macro argument, where it would split it in two.
Q_DECLARE_METATYPE(Headers)


// Posts one JSON body to an address of the URL table and hands back the answer's code
// (-2 for a failed transfer).
class CodePoster : public HttpHelperBase {
public:
    // Makes the asynchronous request look synchronous: it sends, then runs the event loop until a
    // reply handler has set m_code. The result is the service's own code, -1 for a body without a
    // numeric code, -2 for a failed transfer and INT_MIN if nothing came within ten seconds, so a
    // failed request cannot pass for code 0.
    int post(int urlId, const QJsonObject& body)
    {
        // Clearing the former answer comes first, because one poster serves many requests in a
        // row. With a value left over, the wait below would end at once and return the code of the
        // previous request.
        m_code.reset();
        GlobalNetworkManager::postJsonRequest(ServerUrlTable::GetInstance()->GetUrl(urlId),
                                              QJsonDocument(body).toJson(QJsonDocument::Compact), this);
        if (!QTest::qWaitFor([this] { return m_code.has_value(); }, 10000))
            return INT_MIN;
        return *m_code;
    }

protected:
    void processReply(HttpReply* reply) override
    {
        // The default -1 covers an unparsable body as well as a missing or non-numeric code, since
        // fromJson then leads to an empty object. Without it such a reply would read as 0, the
        // code for success.
        m_code = QJsonDocument::fromJson(reply->resp()).object().value(QLatin1String("code")).toInt(-1);
    }
    void processNetError(HttpReply*) override { m_code = -2; }

private:
    std::optional<int> m_code;
};

class TstLocalServiceApi : public QObject {
    Q_OBJECT

private:
    LocalServiceProcess m_service;
    // The service stores uploads here, as it is told on its command line. Signed-in uploads land
    // directly in the folder and anonymous logs in its "logs" subfolder, which is why uploads and
    // anonymousUploadsAreLogsOnly can each check their own listing.
    QTemporaryDir m_uploads;
    // Clock readings in seconds taken just before and just after the service started. The service
    // computes course times from its own start, which the tests cannot see, so expectedStart turns
    // the two readings into a lower and an upper bound for them.
    qint64 m_startedAfter = 0;
    qint64 m_startedBefore = 0;
    // Stands for the main window that reacts to error answers, made anew for each test. Its list
    // of logouts is therefore empty at the start, and a logout found in it belongs to the running
    // test.
    std::unique_ptr<MainWindowStandIn> m_main;
    std::unique_ptr<GlobalWebSocketManager> m_push;
    // The store behind rememberLogin and the relogin helper. setStoredLoginConfig receives it as a
    // plain pointer, so this object keeps ownership and the pointer is taken back in
    // cleanupTestCase before the config is destroyed.
    std::unique_ptr<GlobalConfig> m_storedConfig;

    // The photo address the service gives out for an account: a path of the demo data is a
    // file of the service, under its own address.
    QString photoOf(const QJsonObject& account) const
    {
        const QString photo = account.value(QLatin1String("photo_url")).toString();
        return photo.startsWith(QLatin1Char('/')) ? QStringLiteral("http://") + m_service.httpAuthority() + photo : photo;
    }

    // A plain request without sign-in headers, for what the service hands to anybody. On a timeout
    // or a refused connection there is no status attribute, so *status becomes 0 and fails both a
    // comparison with 200 and one with 404.
    QByteArray httpGet(const QString& path, int* status)
    {
        QNetworkAccessManager manager;
        QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(QStringLiteral("http://") + m_service.httpAuthority() + path)));
        // Creating the spy after the request is early enough, since the reply finishes through the
        // event loop, which runs only inside the wait below.
        QSignalSpy done(reply, &QNetworkReply::finished);
        done.wait(VX::Test::scaledTimeout(10000));
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->readAll();
        // The access manager is local and would delete its reply as a child at the end of the
        // scope. The explicit delete comes before that, after status and body have been read.
        delete reply;
        return body;
    }

    // Runs one of the three main courseware commands through the client's helper. Setting,
    // deleting and querying share a request and a response type but report on different signals,
    // so signal and call are both chosen from the same command and must stay in step: listening
    // for one and calling another would wait until the timeout.
    QSharedPointer<CourseMateResponse> mateAnswer(const QString& courseId, CourseMateRequest::mateCmd cmd,
                                                  const QString& netPath)
    {
        CourseHttpHelper helper;
        CourseMateRequest request;
        request.course_id = courseId;
        request.icmd = cmd;
        request.net_path = netPath;
        // Any command other than set or delete counts as a query, here and in the call below. The
        // three signals have the same signature, which is what lets one variable hold whichever is
        // chosen.
        const auto signal = cmd == CourseMateRequest::SetMate   ? &CourseHttpHelper::setMateReply
                            : cmd == CourseMateRequest::DelMate ? &CourseHttpHelper::delMateReply
                                                                : &CourseHttpHelper::queryMateReply;
        return answerOf<CourseMateResponse>(helper, signal, [&] {
            if (cmd == CourseMateRequest::SetMate)
                helper.setMate(request);
            else if (cmd == CourseMateRequest::DelMate)
                helper.delMate(request);
            else
                helper.queryMate(request);
        });
    }

    // Only asks and returns the answer, it does not make the user settings; signInAs adds that.
    // Tests that merely want a second token or the current nickname can call it without disturbing
    // the signed-in user.
    LoginResponse passwordLogin(const QString& phone, const QString& password)
    {
        LoginHttpHelper helper;
        LoginResponse answer;
        bool done = false;
        connect(&helper, &LoginHttpHelper::signal_loginResponse, this, [&](const LoginResponse& r) {
            answer = r;
            done = true;
        });
        helper.Login(LoginData(phone, password, false));
        // The QTRY macros leave the enclosing function with a bare return, which a function with a
        // result does not allow. Wrapped in a lambda they return from that lambda only: a timeout
        // marks the test as failed and the function goes on to return the untouched answer.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(done, 10000); }();
        return answer;
    }

    // Signs in through the client's helper and makes the user settings the requests read.
    bool signInAs(const QString& phone)
    {
        const QJsonObject account = LocalServiceProcess::demoAccount(phone);
        const LoginResponse answer = passwordLogin(phone, account.value(QLatin1String("password")).toString());
        // The old user goes first, so a test can call this again to switch users. After a refused
        // sign-in no user is left at all, which keeps later requests from being sent quietly under
        // the previous account; the false result is meant for a QVERIFY in the caller.
        UserConfig::DestroyInstance();
        return answer.code == 0 && UserConfig::InitFromLogin(answer);
    }

    // The signed-in user of this process, as its downloads present it.
    static VX::Test::SignedIn signedInUser()
    {
        // Reads the instance without a check, so a successful signInAs or relogin has to come
        // before it in the same test; cleanup destroys the settings after each one.
        return VX::Test::SignedIn{UserConfig::GetInstance()->GetUid(), UserConfig::GetInstance()->GetToken()};
    }

    // The course's record file as the service serves it (to the signed-in member): its MD5 the
    // record's, its content read.
    void fetchRecord(const CourseInfo& info, OrvixSdk::ReplayContent* content)
    {
        int status = 0;
        // Only the path of the record's address is used, and m_service.get supplies the host. The
        // request carries the signed-in user, unlike the photo requests through httpGet.
        const QByteArray file = m_service.get(QUrl(info.recordurl).path().toLatin1(), signedInUser(), &status);
        // A failing QCOMPARE or QVERIFY2 leaves just this method and the caller runs on. The
        // callers therefore look at QTest::currentTestFailed() before they use the content, which
        // is unfilled in that case.
        QCOMPARE(status, 200);
        QCOMPARE(QString::fromLatin1(QCryptographicHash::hash(file, QCryptographicHash::Md5).toHex()), info.record_md5);
        std::string error;
        QVERIFY2(OrvixSdk::parseReplay(file.toStdString(), content, &error), error.c_str());
    }

    // The common path of nearly all course requests: connect to the reply signal, send, run the
    // event loop until the answer arrives, disconnect. The response type is named by the caller
    // and the signal type deduced. After a timeout the test is marked as failed and the returned
    // pointer is null.
    template <typename Response, typename Signal>
    QSharedPointer<Response> answerOf(CourseHttpHelper& helper, Signal signal, const std::function<void()>& ask)
    {
        QSharedPointer<Response> answer;
        // Only for this call: the helper may answer again after this answer is gone.
        const QMetaObject::Connection connection =
            connect(&helper, signal, this, [&](QSharedPointer<Response> r) { answer = r; });
        // The request is sent only after the connection exists, and the callable captures the
        // caller's request by reference. It is called once, before this method returns, so those
        // references stay valid.
        ask();
        // Inside the lambda the macro's early return ends only the lambda, so the disconnect below
        // is reached after a timeout too. Otherwise a late reply would write into a local variable
        // that no longer exists.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(answer, 10000); }();
        disconnect(connection);
        return answer;
    }

    // The range a course's start falls in, from the data and the service's start.
    QPair<qint64, qint64> expectedStart(const QJsonObject& course) const
    {
        // Demo courses give their start in one of two ways. Without a start_time it is an offset
        // in minutes from the service's start, which may be negative: with -30 the bounds are both
        // clock readings minus 1800 seconds.
        if (!course.contains(QLatin1String("start_time"))) {
            const qint64 offset = qint64(course.value(QLatin1String("start_offset_minutes")).toDouble()) * 60;
            return {m_startedAfter + offset, m_startedBefore + offset};
        }
        // A time of day in UTC+08:00, some days after the service's day there.
        const auto at = [&course](qint64 started) {
            // The day is computed in UTC+08:00 from each clock reading. With start_days -1 and
            // start_time "19:00" the result is yesterday at 19:00 there. Both readings give the
            // same second unless midnight in that zone fell between them, in which case the bounds
            // are a day apart.
            const QDate day = QDateTime::fromSecsSinceEpoch(started, Qt::OffsetFromUTC, 8 * 3600)
                                  .date()
                                  .addDays(course.value(QLatin1String("start_days")).toInt());
            const QTime time = QTime::fromString(course.value(QLatin1String("start_time")).toString(), "HH:mm");
            return QDateTime(day, time, Qt::OffsetFromUTC, 8 * 3600).toSecsSinceEpoch();
        };
        return {at(m_startedAfter), at(m_startedBefore)};
    }

    bool isOver(const QJsonObject& course) const
    {
        // Uses the later of the two possible starts and compares with the time now, not with the
        // service's start, so a course may become over while the tests run. The end second itself
        // counts as over, as it does for the flag in compareCourse.
        const qint64 end = expectedStart(course).second + course.value(QLatin1String("duration_minutes")).toInt() * 60;
        return end <= QDateTime::currentSecsSinceEpoch();
    }

    // Checks one parsed course record field by field against the demo data. QCOMPARE leaves this
    // method only, so after a mismatch the caller continues with its test already marked as
    // failed. Courses whose main courseware or schedule was changed by a test no longer match,
    // which is why those tests restore them.
    void compareCourse(const CourseInfo& info, const QJsonObject& course)
    {
        // The course names its teacher only by uid. Phone, nickname and photo come from the
        // teacher's account, so these comparisons also prove that the service joined the right
        // account to the course.
        const QJsonObject teacher = demoAccountByUid(uidOf(course, "teacher"));
        QCOMPARE(info.course_id, course.value(QLatin1String("course_id")).toString());
        QCOMPARE(info.course_name, course.value(QLatin1String("course_name")).toString());
        QCOMPARE(info.room_id, uidOf(course, "room_id"));
        QCOMPARE(info.host_uid, uidOf(course, "teacher"));
        QCOMPARE(info.host_phone, teacher.value(QLatin1String("phone")).toString());
        QCOMPARE(info.assist_uid, uidOf(course, "assistant"));
        QCOMPARE(info.invitationCode, course.value(QLatin1String("invitation_code")).toString());
        const QPair<qint64, qint64> start = expectedStart(course);
        QVERIFY2(info.course_time >= start.first && info.course_time <= start.second,
                 qPrintable(QString::number(info.course_time)));
        const int duration = course.value(QLatin1String("duration_minutes")).toInt() * 60;
        QCOMPARE(info.duration, duration);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // The expected state follows from the clock: 1 once the end is reached, 3 between start
        // and end, -1 as a marker for not yet started. With a start at 1000 and a duration of
        // 3600, a clock of 4600 gives 1, 4599 gives 3 and 999 gives -1.
        const int flag = now >= info.course_time + duration ? 1 : now >= info.course_time ? 3 : -1;
        if (flag != -1)
            QCOMPARE(info.flag, flag);
        else
            QVERIFY(info.flag == 0 || info.flag == 2);
        QCOMPARE(info.stagecount, course.value(QLatin1String("stagecount")).toInt());
        QCOMPARE(info.class_type, course.value(QLatin1String("class_type")).toInt());
        // Before the start, both 0 and 2 are accepted, since which of them applies cannot be told
        // from the demo data used here.
        QCOMPARE(info.classmode, course.value(QLatin1String("classmode")).toInt());
        QCOMPARE(info.class_member_cnt, course.value(QLatin1String("students")).toArray().size());
        // Only whether the course has groups is reported here. The group a student belongs to is
        // checked in roomConnect and courseMembers.
        QCOMPARE(info.havegroupflag, course.value(QLatin1String("groups")).toArray().isEmpty() ? 0 : 1);
        QCOMPARE(info.praiseEnabled, course.value(QLatin1String("allow_praise")).toBool());
        QCOMPARE(info.teacher_info.nick_name, teacher.value(QLatin1String("nick_name")).toString());
        QCOMPARE(info.teacher_info.photo_url, photoOf(teacher));
        QCOMPARE(info.mate_info.net_path, course.value(QLatin1String("mate_net_path")).toString());
    }

    // One upload through the upload library started with `track` (null: none); the end value
    // it reported, or INT_MIN when it never began.
    int uploadThroughLibrary(TrackInfo* track, const QString& local, Headers headers)
    {
        QTemporaryDir data;
        if (!data.isValid() || !init_upload_sdk(data.path().toStdString(), data.path().toStdString(), track, "pd"))
            return INT_MIN;
        UploadReports reports;
        // Registered before the upload begins, so that a report from a quick failure is not
        // missed.
        register_progress(&recordUpload, &reports);
        const auto ended = [&reports] {
            QMutexLocker locker(&reports.mutex);
            // An upload has ended when its latest report is 100 or negative; values in between are
            // progress. The list starts empty and last() must not be called on an empty list,
            // hence the check in front.
            return !reports.values.isEmpty() && (reports.values.last() == 100 || reports.values.last() < 0);
        };
        const bool began = upload_file(local.toUtf8().constData(), headers) == UPLOAD_OK;
        // When upload_file refuses the job the wait is skipped, as no report would come. The
        // shutdown below runs on every path from here, so the next call can start the library
        // again.
        const bool done = began && QTest::qWaitFor(ended, 15000);
        destroy_upload_sdk();
        // The value is read after the library has stopped and still under the lock. The locker is
        // declared after the reports and is thus destroyed first, which releases the mutex while
        // it still exists.
        QMutexLocker locker(&reports.mutex);
        return done ? reports.values.last() : INT_MIN;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_uploads.isValid());
        // The two readings have to enclose the start call closely: anything slow placed between
        // them widens the range that compareCourse accepts for a course's start.
        m_startedAfter = QDateTime::currentSecsSinceEpoch();
        QVERIFY(m_service.start({QStringLiteral("--upload-dir"), m_uploads.path()}));
        m_startedBefore = QDateTime::currentSecsSinceEpoch();
        // The client can only be pointed at the service once that has started, because its
        // addresses are asked from the running process.
        VX::Test::startClientAgainst(m_service.httpAuthority(), m_service.pushAuthority());
        // Never connected here: the keep-alive only hands it the renewed token.
        m_push = std::make_unique<GlobalWebSocketManager>(m_service.pushAuthority());
        // The secrets are kept in memory and the settings in a file under the home folder the
        // process sees, so relogin can store and read a login without the platform's secret store.
        m_storedConfig = std::make_unique<GlobalConfig>(QDir::home().filePath(QStringLiteral("stored.ini")),
                                                        std::make_shared<MemorySecretStore>());
        setStoredLoginConfig(m_storedConfig.get());
    }

    void cleanupTestCase()
    {
        // The pointer is withdrawn while the config it names is still alive, and the push manager
        // goes before the client is stopped. The service stops last, after everything that talks
        // to it.
        setStoredLoginConfig(nullptr);
        m_push.reset();
        VX::Test::stopClient();
        m_service.stop();
        // Nothing secret reached the service's log.
        const QByteArray log = m_service.log();
        // The code as a number of its own: any four digits may stand inside a time or a port.
        const QRegularExpression code(QStringLiteral("(?<![0-9])%1(?![0-9])").arg(m_service.demoCode()));
        QVERIFY2(!code.match(QString::fromUtf8(log)).hasMatch(), qPrintable(m_service.demoCode()));
        QVERIFY(!log.contains("learn1234"));
        // The digest is looked for as well as the plain text, since it stands for the password in
        // answers of the service, as codeLogin shows with the pwd field.
        QVERIFY(!log.contains(md5Hex(QStringLiteral("learn1234")).toLatin1()));
    }

    void init()
    {
        m_main = std::make_unique<MainWindowStandIn>();
        registerResponseErrorWindow(m_main.get());
    }

    void cleanup()
    {
        unregisterResponseErrorWindow(m_main.get());
        m_main.reset();
        // Signing out here means that a test which forgets signInAs finds no user, whatever ran
        // before it. It also runs after a failed test, so a failure does not leave its user to the
        // next one.
        UserConfig::DestroyInstance();
    }

    void passwordLogin_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("code");
        // One row per demo account, so an account added to the demo data is covered without a
        // change here. The two refusals share code 11: the answer does not tell whether the phone
        // or the password was wrong.
        for (const QJsonValue& value : demoList("accounts")) {
            const QJsonObject account = value.toObject();
            const QString phone = account.value(QLatin1String("phone")).toString();
            QTest::addRow("%s", qPrintable(phone)) << phone << account.value(QLatin1String("password")).toString() << 0;
        }
        QTest::newRow("wrong password") << kStudentPhone << QStringLiteral("learn12345") << 11;
        QTest::newRow("unknown phone") << QStringLiteral("13999999999") << QStringLiteral("learn1234") << 11;
    }

    void passwordLogin()
    {
        QFETCH(QString, phone);
        QFETCH(QString, password);
        QFETCH(int, code);
        const LoginResponse answer = passwordLogin(phone, password);
        QCOMPARE(answer.code, code);
        if (code != 0) {
            // A refused sign-in must not carry a usable identity. This matters because the client
            // builds its user settings from such an answer.
            QCOMPARE(answer.uid, 0u);
            QVERIFY(answer.token.isEmpty());
            return;
        }
        const QJsonObject account = LocalServiceProcess::demoAccount(phone);
        QCOMPARE(answer.uid, uidOf(account));
        QCOMPARE(answer.phoneno, phone);
        QCOMPARE(answer.nick_name, account.value(QLatin1String("nick_name")).toString());
        QCOMPARE(answer.photo_url, photoOf(account));
        // The length is a lower bound only. What the tokens consist of is left open, so the
        // service may change their form as long as they do not get shorter than 32 characters.
        QVERIFY(answer.token.size() >= 32);
        // A second sign-in gets a token of its own.
        QVERIFY(passwordLogin(phone, password).token != answer.token);
    }

    void codeLogin_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("rightCode");
        // Holds the code of the sign-in itself. The code request before it has its own outcome,
        // which codeLogin derives from this column: it is rejected just for 12, the unknown phone.
        QTest::addColumn<int>("code");
        QTest::newRow("demo code") << kStudentPhone << true << 0;
        QTest::newRow("above 2^31") << kHighUidPhone << true << 0;
        QTest::newRow("wrong code") << kStudentPhone << false << 11;
        QTest::newRow("unknown phone") << QStringLiteral("13999999999") << true << 12;
    }

    void codeLogin()
    {
        QFETCH(QString, phone);
        QFETCH(bool, rightCode);
        QFETCH(int, code);
        // The code request first, as the window sends it.
        VerifyHttpHelper verify;
        int asked = -1;
        connect(&verify, &VerifyHttpHelper::fetchMsgCodeSucceed, this, [&] { asked = 1; });
        connect(&verify, &VerifyHttpHelper::fetchMsgCodeRejected, this, [&] { asked = 0; });
        verify.fetchMsgCode(phone, MsgCodeForLogin);
        QTRY_VERIFY_WITH_TIMEOUT(asked != -1, 10000);
        // A wrong code is no reason to refuse sending one: in that row the request succeeds and
        // the sign-in after it fails with 11. For the unknown phone the request is rejected and
        // the sign-in gives 12, even with the right code.
        QCOMPARE(asked, code == 12 ? 0 : 1);

        LoginHttpHelper helper;
        VerifyCodeLoginResponse answer;
        bool done = false;
        connect(&helper, &LoginHttpHelper::signal_verifyCodeLoginResponse, this,
                [&](const VerifyCodeLoginResponse& r) {
                    answer = r;
                    done = true;
                });
        // The code field of the window takes four digits.
        QCOMPARE(m_service.demoCode().size(), 4);
        // The wrong code must differ from the real one whatever that is. Normally "0000" is typed;
        // should the service's code be "0000" itself, "1111" is used.
        const QString wrong = m_service.demoCode() == QLatin1String("0000") ? QStringLiteral("1111") : QStringLiteral("0000");
        const QString typed = rightCode ? m_service.demoCode() : wrong;
        helper.LoginWithVerifyCode(LoginVerifyData(phone, typed));
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        QCOMPARE(answer.code, code);
        if (code != 0)
            return;
        const QJsonObject account = LocalServiceProcess::demoAccount(phone);
        QCOMPARE(answer.uid, uidOf(account));
        // A sign-in by code hands out the password's MD5, in the same lower-case hex form that
        // md5Hex makes.
        QCOMPARE(answer.pwd, md5Hex(account.value(QLatin1String("password")).toString()));
        QVERIFY(!answer.token.isEmpty());
    }

    void relogin_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("remembered") << QStringLiteral("learn1234") << true;
        // Nothing is changed on the service for this row. The stored password simply differs from
        // the account's, which is the situation of a client whose password was changed elsewhere.
        QTest::newRow("password changed since") << QStringLiteral("old-password") << false;
    }

    void relogin()
    {
        QFETCH(QString, password);
        QFETCH(bool, succeeds);
        // The helper takes no arguments: phone and password come from the store that initTestCase
        // installed, and this line puts them there. Without it the outcome would depend on what an
        // earlier row had remembered.
        rememberLogin(kStudentPhone, password);
        ReloginHttpHelper helper;
        int outcome = -1;
        connect(&helper, &ReloginHttpHelper::reloginSucceed, this, [&] { outcome = 1; });
        connect(&helper, &ReloginHttpHelper::reloginFailed, this, [&] { outcome = 0; });
        helper.relogin();
        QTRY_VERIFY_WITH_TIMEOUT(outcome != -1, 10000);
        QCOMPARE(outcome == 1, succeeds);
        if (!succeeds)
            return;
        // The test has not called signInAs, so settings that exist at this point were made by the
        // helper itself.
        QVERIFY(UserConfig::GetInstance());
        QCOMPARE(UserConfig::GetInstance()->GetUid(), uidOf(LocalServiceProcess::demoAccount(kStudentPhone)));
        // The new token opens the signed-in endpoints.
        SignedIn fresh{UserConfig::GetInstance()->GetUid(), UserConfig::GetInstance()->GetToken()};
        QCOMPARE(m_service.post(QStringLiteral("/user/auth/keepalive"), {}, &fresh).value("code").toInt(-1), 0);
    }

    void keepAlive()
    {
        QVERIFY(signInAs(kTeacherPhone));
        const QString token = UserConfig::GetInstance()->GetToken();
        // The log grows over the whole run, and relogin has already posted to the same address.
        // Counting first and then waiting for one line more ties the wait to this request.
        const int before = m_service.log().count("POST /user/auth/keepalive -> 200");
        TokenKeeper keeper;
        // Calls the timer's slot directly, so the test does not wait for the keeper's interval.
        // The pending flag is set by the time the call returns and clears when the reply has been
        // handled.
        keeper.slotTimeout();
        QVERIFY(keeper.isRequestPending());
        QTRY_VERIFY_WITH_TIMEOUT(!keeper.isRequestPending(), 10000);
        QVERIFY(m_service.waitForLog("POST /user/auth/keepalive -> 200", before + 1));
        // A keep-alive extends the sign-in and leaves the token as it is; a changed token would
        // have to reach the push connection as well.
        QCOMPARE(UserConfig::GetInstance()->GetToken(), token);
        QVERIFY(m_main->logouts.isEmpty());
    }

    void userInfo()
    {
        QVERIFY(signInAs(kStudentPhone));
        QVector<quint32> uids;
        for (const QJsonValue& account : demoList("accounts"))
            uids.append(uidOf(account.toObject()));
        // One uid without an account is mixed in. The request as a whole must still succeed and
        // that entry be left out, which is why one record fewer than the number of uids is
        // expected.
        uids.append(424242); // nobody
        AvatarSettingHttpHelper helper;
        QSharedPointer<UserInfoResponse> answer;
        connect(&helper, &AvatarSettingHttpHelper::signal_fetchUserInfoResponse, this,
                [&](QSharedPointer<UserInfoResponse> r) { answer = r; });
        helper.fetchUserInfo(uids);
        QTRY_VERIFY_WITH_TIMEOUT(answer, 10000);
        QCOMPARE(answer->code, 0);
        QCOMPARE(answer->infos.size(), uids.size() - 1);
        for (const UserProfileInfo& info : answer->infos) {
            const QJsonObject account = demoAccountByUid(info.uid);
            QVERIFY2(!account.isEmpty(), qPrintable(QString::number(info.uid)));
            QCOMPARE(info.nick_name, account.value(QLatin1String("nick_name")).toString());
            QCOMPARE(info.photo_url, photoOf(account));
        }
    }

    void courseList_data()
    {
        QTest::addColumn<QString>("phone");
        for (const QJsonValue& account : demoList("accounts")) {
            const QString phone = account.toObject().value(QLatin1String("phone")).toString();
            QTest::addRow("%s", qPrintable(phone)) << phone;
        }
    }

    void courseList()
    {
        QFETCH(QString, phone);
        QVERIFY(signInAs(phone));
        const quint32 uid = UserConfig::GetInstance()->GetUid();
        CourseHttpHelper helper;
        CourseListRequest request;
        // Kind 1 asks for the schedule of coming and running courses. Past ones are fetched page
        // by page, as pastCoursePages does.
        request.kind = 1;
        request.account = phone;
        const auto answer = answerOf<CourseListResponse>(helper, &CourseHttpHelper::courseListReply,
                                                         [&] { helper.queryCourseList(request); });
        QCOMPARE(answer->code, 0);
        QCOMPARE(answer->kind, 1);
        // The upcoming list leaves out what is over.
        QStringList expected;
        // Built after the answer arrived and in the order of the demo data. As the final
        // comparison is between lists, the service has to keep that order too, besides leaving out
        // other people's courses and those that are over.
        for (const QJsonValue& course : demoList("courses")) {
            if (isMember(course.toObject(), uid) && !isOver(course.toObject()))
                expected << course.toObject().value(QLatin1String("course_id")).toString();
        }
        QStringList listed;
        for (const CourseInfo& info : answer->course_list) {
            listed << info.course_id;
            compareCourse(info, demoCourse(info.course_id));
        }
        QCOMPARE(listed, expected);
    }

    void courseInfo_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("courseId");
        QTest::addColumn<int>("code");
        // The rows pair each role with a different stage of a course. The refusals use two codes:
        // 27 for a course the user is not a member of and 36 for an id no course has.
        QTest::newRow("live, teacher") << kTeacherPhone << kLiveCourse << 0;
        QTest::newRow("past, student") << kStudentPhone << kPastCourse << 0;
        QTest::newRow("later, assistant") << kAssistantPhone << kLaterCourse << 0;
        QTest::newRow("not a member") << kHighUidPhone << kLaterCourse << 27;
        QTest::newRow("no such course") << kStudentPhone << QStringLiteral("nothing") << 36;
    }

    void courseInfo()
    {
        QFETCH(QString, phone);
        QFETCH(QString, courseId);
        QFETCH(int, code);
        QVERIFY(signInAs(phone));
        CourseHttpHelper helper;
        FetchCourseInfoRequest request;
        request.course_id = courseId;
        const auto answer = answerOf<FetchCourseInfoResponse>(helper, &CourseHttpHelper::fetchCourseInfoReply,
                                                              [&] { helper.fetchCourseInfo(request); });
        QCOMPARE(answer->code, code);
        if (code == 0) {
            QCOMPARE(answer->course_id, courseId);
            compareCourse(answer->info, demoCourse(courseId));
        }
    }

    void joinByInviteCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("courseId");
        QTest::newRow("a course of the user") << "4830157" << 0 << kLiveCourse;
        QTest::newRow("a past course") << "6102948" << 0 << kPastCourse;
        // A well-formed but unknown code gives 32 with its own text, while an empty one is a bad
        // parameter and gives 16.
        QTest::newRow("unknown") << "1111111" << 32 << "";
        QTest::newRow("empty") << "" << 16 << "";
    }

    void joinByInviteCode()
    {
        QFETCH(QString, code);
        QFETCH(int, answer);
        QFETCH(QString, courseId);
        QVERIFY(signInAs(kStudentPhone));
        CourseHttpHelper helper;
        JoinCourseRequest request;
        request.invite_code = code;
        const auto reply = answerOf<JoinCourseResponse>(helper, &CourseHttpHelper::joinCourseReply,
                                                        [&] { helper.joinCourse(request); });
        QCOMPARE(reply->code, answer);
        if (answer == 0)
            compareCourse(reply->info, demoCourse(courseId));
        if (answer == 32)
            QCOMPARE(reply->errorText, QStringLiteral("邀请码未找到，请确认邀请码是否正确"));
    }

    // The teacher's own trial class, then code 50 with the wait until the next; a student
    // has none, another phone is refused.
    void trialClass()
    {
        QVERIFY(signInAs(kTeacherPhone));
        // The lambda below captures this request by reference, so changing host_phone between two
        // calls changes what the next call sends.
        CreateTrialRequest request;
        request.host_phone = kTeacherPhone;
        // A helper per request: answerOf's connection outlives its call.
        std::vector<std::unique_ptr<CourseHttpHelper>> helpers;
        const auto ask = [&] {
            helpers.push_back(std::make_unique<CourseHttpHelper>());
            CourseHttpHelper& helper = *helpers.back();
            return answerOf<CreateTrialResponse>(helper, &CourseHttpHelper::createTrialReply,
                                                 [&] { helper.createTrial(request); });
        };
        const auto created = ask();
        QCOMPARE(created->code, 0);
        QCOMPARE(created->info.class_type, 1);
        compareCourse(created->info, demoCourse(QStringLiteral("demo-trial")));
        const auto again = ask();
        QCOMPARE(again->code, 50);
        // The wait is three minutes from the creation, less the time that has passed since. The
        // window of ten seconds leaves room for a slow machine: 180 right away, 175 after five
        // seconds, and 170 or less fails.
        QVERIFY2(again->try_interval > 170 && again->try_interval <= 180, qPrintable(QString::number(again->try_interval)));
        request.host_phone = kStudentPhone;
        // Here the signed-in teacher names someone else's phone, hence 27. In the last step the
        // student names their own phone but has no trial course to give, hence 36.
        QCOMPARE(ask()->code, 27);
        QVERIFY(signInAs(kStudentPhone));
        QCOMPARE(ask()->code, 36);
    }

    // Past courses carry a replay and a report in four demo cases; upcoming ones none.
    void recordInfo_data()
    {
        QTest::addColumn<QString>("courseId");
        QTest::addColumn<int>("isrecord");
        QTest::addColumn<bool>("replay");
        QTest::addColumn<bool>("report");
        QTest::addColumn<int>("reportStatus");
        // The columns vary independently: a course can be flagged as recorded while its replay is
        // not there yet, as in the third row, and have a replay without a report, as in the
        // second. A missing report with status 0 is an ordinary case.
        QTest::newRow("ready") << kPastCourse << 1 << true << true << 0;
        QTest::newRow("ready, no report") << "demo-past-01" << 1 << true << false << 0;
        QTest::newRow("being made, teacher absent") << "demo-past-03" << 1 << false << false << 1;
        QTest::newRow("not recorded, student absent") << "demo-past-04" << 0 << false << false << 2;
        QTest::newRow("upcoming") << kLaterCourse << 0 << false << false << 0;
    }

    void recordInfo()
    {
        QFETCH(QString, courseId);
        QFETCH(int, isrecord);
        QFETCH(bool, replay);
        QFETCH(bool, report);
        QFETCH(int, reportStatus);
        QVERIFY(signInAs(kTeacherPhone));
        CourseHttpHelper helper;
        CourseCommonRequest request;
        request.course_id = courseId;
        const auto reply = answerOf<GetRecordInfoResponse>(helper, &CourseHttpHelper::signalGetRecordInfoReply,
                                                           [&] { helper.getRecordInfo(request); });
        QCOMPARE(reply->code, 0);
        compareCourse(reply->info, demoCourse(courseId));
        QCOMPARE(reply->info.isrecord, isrecord);
        // Each comparison puts a condition beside the expected bool, so one line checks both
        // directions: with replay false, the address must not name the record file, the duration
        // must not be positive and the MD5 must be empty.
        QCOMPARE(reply->info.recordurl.endsWith("/replays/" + courseId + ".rec"), replay);
        QCOMPARE(reply->info.record_dura > 0, replay);
        QCOMPARE(reply->info.record_md5.isEmpty(), !replay);
        if (replay) {
            // A ready replay is a real record file of the course, served with its MD5.
            OrvixSdk::ReplayContent content;
            fetchRecord(reply->info, &content);
            // Needed because a failed check inside fetchRecord ends only that method. Without this
            // line the test would go on to read a content that was never filled in.
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(QString::fromStdString(content.header.courseId), courseId);
            // The header gives its duration in milliseconds, and the record info must say the same
            // number, so record_dura is in milliseconds too.
            QCOMPARE(qint64(content.header.durationMs), reply->info.record_dura);
            QVERIFY(!content.records.empty());
            // As a teacher's client does on entry, the main board (courseware 1, a board flagged
            // main) is opened before the first stroke, so a replaying client has a board to draw on.
            uint32_t boardAt = UINT32_MAX;
            uint32_t firstInkAt = UINT32_MAX;
            for (const OrvixSdk::ReplayRecord& record : content.records) {
                const OrvixSdk::RoomEvent& event = record.event;
                if (event.kind == OrvixSdk::RoomEventKind::GraphData && firstInkAt == UINT32_MAX)
                    firstInkAt = record.timeMs;
                // Only the first setting of the main board's key counts. Other keys, other
                // operations and later changes of the same key are skipped, so a board that is
                // edited after the first stroke does not disturb the comparison.
                if (event.kind != OrvixSdk::RoomEventKind::KVOp || event.a != OrvixSdk::KV_OPERATION_SET
                    || event.b != 0x01000001u || boardAt != UINT32_MAX)
                    continue;
                const QJsonObject meta = QJsonDocument::fromJson(QByteArray::fromStdString(event.bytes)).object();
                const QJsonObject data = meta.value(QLatin1String("data")).toObject();
                QCOMPARE(meta.value(QLatin1String("type")).toInt(), 4);
                QCOMPARE(data.value(QLatin1String("cw_id")).toInt(), 1);
                QCOMPARE(data.value(QLatin1String("cw_type")).toInt(), 1);
                // Only the lowest bit of the flags is tested, so other flags may be set beside it.
                QCOMPARE(data.value(QLatin1String("cw_flags")).toInt() & 1, 1);
                boardAt = record.timeMs;
            }
            QVERIFY(firstInkAt != UINT32_MAX);
            QVERIFY2(boardAt < firstInkAt, qPrintable(QStringLiteral("%1 %2").arg(boardAt).arg(firstInkAt)));
        }
        QCOMPARE(reply->info.course_report_status, reportStatus);
        QCOMPARE(reply->info.course_report_url.isEmpty(), !report);
        if (report) {
            // The address is signed for this sign-in: a web view opens it without headers.
            const QUrl address(reply->info.course_report_url);
            QVERIFY(address.query().contains(QStringLiteral("sign=")));
            int status = 0;
            const QByteArray page
                = m_service.get((address.path(QUrl::FullyEncoded) + '?' + address.query(QUrl::FullyEncoded)).toLatin1(), &status);
            QCOMPARE(status, 200);
            QVERIFY(page.contains("English, yesterday"));
        }
    }

    void roomConnect_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("courseId");
        QTest::addColumn<int>("statusCode");
        QTest::addColumn<int>("groupId");
        QTest::newRow("student in a group") << kStudentPhone << kLiveCourse << 0 << 1;
        QTest::newRow("uid above 2^31") << kHighUidPhone << kLiveCourse << 0 << 1;
        QTest::newRow("teacher") << kTeacherPhone << kLiveCourse << 0 << 0;
        // A course that has not begun and one that has ended give the same -3. The last row shows
        // the order of the checks: that course has not started either, yet a stranger gets -7, so
        // membership is decided first.
        QTest::newRow("not started") << kStudentPhone << kLaterCourse << -3 << 0;
        QTest::newRow("over") << kStudentPhone << kPastCourse << -3 << 0;
        QTest::newRow("not a member") << kHighUidPhone << kLaterCourse << -7 << 0;
    }

    void roomConnect()
    {
        QFETCH(QString, phone);
        QFETCH(QString, courseId);
        QFETCH(int, statusCode);
        QFETCH(int, groupId);
        QVERIFY(signInAs(phone));
        // The room id comes from the demo data here, so the request can be made for a stranger
        // too, whom the service gives no course record.
        const QJsonObject course = demoCourse(courseId);
        ConnectRoomRequest request;
        request.room_id = uidOf(course, "room_id");
        request.uid = UserConfig::GetInstance()->GetUid();
        request.token = UserConfig::GetInstance()->GetToken();
        request.course_id = courseId;
        QtHttpRoomService service;
        QSharedPointer<ConnectRoomResponse> answer;
        connect(&service, &QtHttpRoomService::signal_connectRoomResponse, this,
                [&](QSharedPointer<ConnectRoomResponse> r) { answer = r; });
        service.ConnectRoom(request);
        QTRY_VERIFY_WITH_TIMEOUT(answer, 10000);
        QCOMPARE(answer->status_code, statusCode);
        if (statusCode != 0) {
            // A refusal must not contain a connection string, as the string is what opens the
            // room.
            QVERIFY(answer->conn_param.isEmpty());
            return;
        }
        QCOMPARE(answer->succeed, 1);
        QCOMPARE(answer->my_group_id, groupId);
        QCOMPARE(answer->have_group_flag, 1);
        // The test never sets the group, so this shows that the room service class stored it in
        // the user settings while handling the answer.
        QCOMPARE(UserConfig::GetInstance()->GetGroupId(), groupId);
        OrvixSdk::RoomEndpoint endpoint;
        QVERIFY(OrvixSdk::parseRoomConnectionString(answer->conn_param.toStdString(), &endpoint));
        QCOMPARE(QStringLiteral("%1:%2").arg(QString::fromStdString(endpoint.host)).arg(endpoint.port),
                 m_service.roomAuthority());
        // The connection string opens the room to this member.
        RoomClient member;
        // The string is put to use, not just parsed: a room client enters with it, and
        // waitConnected tells whether the room server took the ticket. The first check covers only
        // the start of the attempt.
        QCOMPARE(member.enter(request.uid, request.room_id, answer->conn_param), int(OrvixSdk::RESULT_OK));
        QCOMPARE(member.waitConnected(), int(OrvixSdk::RESULT_OK));
        // No ticket reaches the log.
        QVERIFY(!m_service.log().contains(QByteArray::fromStdString(endpoint.ticket).left(16)));
    }

    // The demo endpoints send into their own rooms in the service's name, but never a message
    // that a member's room library would take as the service's order.
    void demoRoomMessages()
    {
        const quint32 teacher = uidOf(LocalServiceProcess::demoAccount(kTeacherPhone));
        const quint32 student = uidOf(LocalServiceProcess::demoAccount(kStudentPhone));
        // Uids go into JSON as double since QJsonValue has no constructor for unsigned 32-bit
        // numbers, and a cast to int would make a large uid negative. A double holds each of them
        // exactly.
        const QJsonObject created = m_service.post(QStringLiteral("/demo/createRoom"), {{"tid", double(teacher)}});
        QCOMPARE(created.value(QLatin1String("statusCode")).toInt(), 0);
        const quint32 room = uidOf(created, "roomid");
        const QJsonObject ticket =
            m_service.post(QStringLiteral("/demo/connectRoom"), {{"roomid", double(room)}, {"uid", double(student)}});
        QCOMPARE(ticket.value(QLatin1String("statusCode")).toInt(), 0);
        RoomClient member;
        // The student has to be in the room before anything is sent: the later checks rest on this
        // member receiving the second message.
        QCOMPARE(member.enter(student, room, ticket.value(QLatin1String("data")).toString()), int(OrvixSdk::RESULT_OK));
        QCOMPARE(member.waitConnected(), int(OrvixSdk::RESULT_OK));

        const auto send = [&](const QString& content) {
            return m_service
                .post(QStringLiteral("/demo/sendMessage"),
                      {{"roomid", double(room)}, {"dst_uid", QString::number(student)}, {"content", content}})
                .value(QLatin1String("statusCode"))
                .toInt();
        };
        const QString grant =
            QStringLiteral("orvix-media {\"address\":\"http://198.51.100.7:8088/janus\",\"room\":1,\"token\":\"t\"}");
        // The text starts like a message with which the room service passes media access to a
        // member. The demo endpoint has to refuse it with status 6, while ordinary text goes
        // through with 0.
        QCOMPARE(send(grant), 6);
        QCOMPARE(send(QStringLiteral("after")), 0);
        const auto fromService = [](const OrvixSdk::RoomEvent& ev, const char* bytes) {
            // A control message with 0 in field a comes from the service and not from a member, so
            // a chat message with the same text would not satisfy the wait.
            return ev.kind == OrvixSdk::RoomEventKind::CtrlMessage && ev.a == 0 && ev.bytes == bytes;
        };
        QVERIFY(member.waitForEvent([&](const OrvixSdk::RoomEvent& ev) { return fromService(ev, "after"); }));
        // Delivered in order: the refused one would have come first.
        for (const OrvixSdk::RoomEvent& ev : member.received())
            QVERIFY(ev.bytes.rfind("orvix-media", 0) != 0);
        QCOMPARE(m_service.post(QStringLiteral("/demo/destroyRoom"), {{"roomid", double(room)}})
                     .value(QLatin1String("statusCode"))
                     .toInt(),
                 0);
    }

    void praise()
    {
        const quint32 student = uidOf(LocalServiceProcess::demoAccount(kStudentPhone));
        // Both lambdas make a helper of their own for each call. The code is read from the answer
        // before the helper goes out of scope, and the user on whose behalf the request goes out
        // is whoever signInAs set last.
        const auto give = [this, student](const QString& courseId) {
            CourseHttpHelper helper;
            GivePraiseRequest request;
            request.courseId = courseId;
            request.userId = student;
            return answerOf<GivePraiseResponse>(helper, &CourseHttpHelper::givePraiseReply,
                                                [&] { helper.givePraiseRequest(request); })
                ->code;
        };
        const auto counts = [this](const QString& courseId) {
            CourseHttpHelper helper;
            GetPraiseRequest request;
            request.courseId = courseId;
            return answerOf<GetPraiseResponse>(helper, &CourseHttpHelper::getPraiseReply,
                                               [&] { helper.getPraiseRequest(request); });
        };

        QVERIFY(signInAs(kTeacherPhone));
        QCOMPARE(give(kLiveCourse), 0);
        // Praising the same student again is allowed and adds up, as the sum of 2 at the end
        // shows.
        QCOMPARE(give(kLiveCourse), 0);
        // Praising is not on in that course.
        QCOMPARE(give(kPastCourse), 27);
        // Neither the assistant nor a student may praise.
        QVERIFY(signInAs(kAssistantPhone));
        QCOMPARE(give(kLiveCourse), 27);
        QVERIFY(signInAs(kStudentPhone));
        QCOMPARE(give(kLiveCourse), 27);

        const auto answer = counts(kLiveCourse);
        QCOMPARE(answer->code, 0);
        // The total is taken from the course's praise_total in the demo data, not from the number
        // given. The three refused attempts must not appear in the student's count, so exactly 2
        // is expected; that rests on no other test praising in this course.
        QCOMPARE(answer->total, demoCourse(kLiveCourse).value(QLatin1String("praise_total")).toInt());
        QCOMPARE(answer->praises.size(), 1);
        QCOMPARE(answer->praises.first().uid, student);
        QCOMPARE(answer->praises.first().praise, 2u);
        QCOMPARE(answer->praiseSum, 2);
    }

    void eventReport()
    {
        QVERIFY(signInAs(kStudentPhone));
        Statistic::EventData event;
        event.id = 4711;
        event.uid = UserConfig::GetInstance()->GetUid();
        // The event goes out without a reply the test could wait for, so the service's log line is
        // the evidence that it arrived.
        Statistic::instance()->PostEvent(event);
        QVERIFY(m_service.waitForLog("event 4711 reported"));
    }

    void echoReport_data()
    {
        QTest::addColumn<QString>("course");
        QTest::addColumn<bool>("ownUid");
        QTest::addColumn<int>("code");
        // 27: not permitted, 36: no such course.
        QTest::newRow("own device") << kLiveCourse << true << 0;
        QTest::newRow("another member's device") << kLiveCourse << false << 27;
        QTest::newRow("a course not one's own") << QStringLiteral("demo-trial") << true << 27;
        QTest::newRow("no such course") << QStringLiteral("nope") << true << 36;
    }

    void echoReport()
    {
        QFETCH(QString, course);
        QFETCH(bool, ownUid);
        QFETCH(int, code);
        QVERIFY(signInAs(kStudentPhone));
        const quint32 uid = UserConfig::GetInstance()->GetUid();
        CourseHttpHelper helper;
        EchoReportRequest request;
        request.course_id = course;
        request.room_id = 880001;
        request.teacher_id = 10001;
        // One more than the own uid is enough to make it someone else's device; whether an account
        // has that number does not matter for the refusal.
        request.uid = ownUid ? uid : uid + 1;
        request.user_name = QStringLiteral("Amy");
        request.net_type = 6;
        request.sys_type = 10;
        request.headset = true;
        QSignalSpy replies(&helper, &CourseHttpHelper::reportEchoReply);
        helper.reportEcho(request);
        QVERIFY(replies.wait(VX::Test::scaledTimeout(10000)));
        // The spy keeps the signal's argument as a QVariant, so the shared pointer is taken out by
        // its exact type. Naming another response type would yield a null pointer.
        QCOMPARE(replies.first().first().value<QSharedPointer<CourseBaseResponse>>()->code, code);
        // The log line is checked for an accepted report only, since a refusal leaves nothing to
        // look for.
        if (code == 0)
            QVERIFY(m_service.waitForLog(QStringLiteral("echo reported by %1 in course %2").arg(uid).arg(course).toUtf8()));
    }

    void classToolState()
    {
        QVERIFY(signInAs(kStudentPhone));
        GadgetHttpHelper helper(kLiveCourse);
        // The state arrives on two signals, one for dice, race and timer and one for the answer
        // card. Both spies must exist before the request, as the second signal may be sent while
        // the test waits for the first.
        QSignalSpy prepared(&helper, &GadgetHttpHelper::gadgetsStatePrepared);
        QSignalSpy cards(&helper, &GadgetHttpHelper::answercardStatusUpdated);
        helper.fetchAllGadgetStatus();
        QVERIFY(prepared.wait(VX::Test::scaledTimeout(10000)));
        QTRY_COMPARE(cards.count(), 1);
        const auto state = prepared.first().first().value<GadgetsInitialState>();
        // No tool runs: each reads as -1, never as a dice showing 0 or a finished timer.
        QCOMPARE(state.diceResult, -1);
        QCOMPARE(state.raceRemaining, -1);
        QCOMPARE(state.timerRemaining, -1);
        QVERIFY(state.raceUids.isEmpty());
        QCOMPARE(cards.first().first().value<AnswerCardGadgetStatus>().cardFlag, 0);
        QVERIFY(!helper.isRetryPending());

        // Outside one's courses nothing is told, and the helper asks again later.
        GadgetHttpHelper stranger(QStringLiteral("demo-trial"));
        // A minute is longer than the wait below, so the retry stays pending while it is checked
        // and no second request goes out. The helper is destroyed at the end of the test, before
        // the retry is due.
        stranger.setRetryInterval(60000);
        QSignalSpy refused(&stranger, &GadgetHttpHelper::gadgetsStatePrepared);
        stranger.fetchAllGadgetStatus();
        QTRY_VERIFY_WITH_TIMEOUT(stranger.isRetryPending(), 10000);
        // A refusal must not be reported as a state with no tool running, since the class view
        // could not tell the two apart.
        QCOMPARE(refused.count(), 0);
    }

    // Dice, race and timer through URL ids 30 to 33 and 28, as the status (29) reflects them:
    // who may act, the values refused, -1 for a tool not running.
    void classToolOperations()
    {
        const quint32 student = uidOf(LocalServiceProcess::demoAccount(kStudentPhone));
        const quint32 highUid = uidOf(LocalServiceProcess::demoAccount(kHighUidPhone));
        const auto body = [](std::initializer_list<QPair<QString, QJsonValue>> values) {
            // The course id is filled in for each request and the pairs are added to it. A pair
            // with the key course_id would replace it, as insert overwrites.
            QJsonObject o{{"course_id", kLiveCourse}};
            for (const auto& v : values)
                o.insert(v.first, v.second);
            return o;
        };
        // Asks the service afresh as the user who is signed in at that moment. If the answer does
        // not come the test is marked as failed and a default state is returned, so that reading
        // the first element of an empty spy is avoided.
        const auto state = [] {
            GadgetHttpHelper helper(kLiveCourse);
            QSignalSpy prepared(&helper, &GadgetHttpHelper::gadgetsStatePrepared);
            helper.fetchAllGadgetStatus();
            [&] { QTRY_COMPARE_WITH_TIMEOUT(prepared.count(), 1, 10000); }();
            return prepared.isEmpty() ? GadgetsInitialState() : prepared.first().first().value<GadgetsInitialState>();
        };
        CodePoster poster;
        QVERIFY(signInAs(kTeacherPhone));
        // The tools belong to the course and outlive a sign-in, so the test starts by making sure
        // that none is running and ends with all of them closed.
        GadgetsInitialState s = state();
        QCOMPARE(s.diceResult, -1);
        QCOMPARE(s.raceRemaining, -1);
        QCOMPARE(s.timerRemaining, -1);

        // The dice: 0 opens it, 1 to 6 roll; only the teacher.
        QCOMPARE(poster.post(30, body({{"number", 7}})), 16);
        QCOMPARE(poster.post(30, body({{"number", 0}})), 0);
        QCOMPARE(state().diceResult, 0);
        QCOMPARE(poster.post(30, body({{"number", 4}})), 0);
        QCOMPARE(state().diceResult, 4);
        QVERIFY(signInAs(kStudentPhone));
        QCOMPARE(poster.post(30, body({{"number", 2}})), 27);
        // The refused roll has to leave the former result in place. Each refusal in this test is
        // followed by a look at the state or by a later step that would fail if it had taken
        // effect.
        QCOMPARE(state().diceResult, 4);

        // The race: no buzz before a start; the teacher starts, students buzz once each.
        QCOMPARE(poster.post(31, body({{"role", 1}})), 1002);
        QCOMPARE(poster.post(31, body({{"role", 0}})), 27);
        QVERIFY(signInAs(kTeacherPhone));
        QCOMPARE(poster.post(31, body({{"role", 2}})), 16);
        QCOMPARE(poster.post(31, body({{"role", 0}})), 0);
        QCOMPARE(poster.post(31, body({{"role", 1}})), 27);
        QVERIFY(signInAs(kStudentPhone));
        QCOMPARE(poster.post(31, body({{"role", 1}})), 0);
        // The second buzz of the same student is accepted without an error but does not count
        // again, as the list of two uids below shows.
        QCOMPARE(poster.post(31, body({{"role", 1}})), 0);
        QVERIFY(signInAs(kHighUidPhone));
        QCOMPARE(poster.post(31, body({{"role", 1}})), 0);
        s = state();
        // The list keeps the order of the buzzes, and a comparison of vectors checks it. The large
        // uid coming second shows that it is neither cut nor sorted to the front as a negative
        // number.
        QCOMPARE(s.raceUids, (QVector<quint32>{student, highUid}));
        QCOMPARE(s.raceChoice, qint64(0));
        QCOMPARE(s.raceLastTime, 5);
        QCOMPARE(s.racePrepareTime, 3);
        // A race has three seconds to prepare and five to run, so just after the start at most 3 +
        // 5 = 8 seconds remain. The sign-ins and posts in between use some of them, hence the open
        // range down to zero.
        QVERIFY2(s.raceRemaining > 0 && s.raceRemaining <= 8, qPrintable(QString::number(s.raceRemaining)));

        // The result: a winner who buzzed, above 2^31 too; nobody only with uid 0.
        QVERIFY(signInAs(kTeacherPhone));
        // This student is a member but has not buzzed, so there is no such winner to choose.
        QCOMPARE(poster.post(32, body({{"choice_flag", 1}, {"uid", 20002}})), 1002);
        QCOMPARE(poster.post(32, body({{"choice_flag", -1}, {"uid", 5}})), 16);
        // The uid is widened to 64 bits for the JSON value, and raceChoice is 64 bits wide too.
        // That keeps uids above 2^31 apart from the -1 that stands for nobody. A second choice in
        // the same race is refused with 1002.
        QCOMPARE(poster.post(32, body({{"choice_flag", 1}, {"uid", qint64(highUid)}})), 0);
        QCOMPARE(poster.post(32, body({{"choice_flag", 1}, {"uid", qint64(student)}})), 1002);
        s = state();
        QCOMPARE(s.raceChoice, qint64(highUid));
        // Choosing the winner does not close the race: the remaining time may be down to 0 but is
        // not -1. It becomes -1, with an empty list, by the close request of type 2.
        QVERIFY(s.raceRemaining >= 0);
        QCOMPARE(poster.post(28, body({{"type", 2}})), 0);
        s = state();
        QCOMPARE(s.raceRemaining, -1);
        QVERIFY(s.raceUids.isEmpty());
        QCOMPARE(poster.post(31, body({{"role", 0}})), 0);
        // Nobody as the winner takes the flag -1 together with uid 0; the same flag with uid 5 was
        // refused above. The race had to be started anew for it, since the former one was closed.
        QCOMPARE(poster.post(32, body({{"choice_flag", -1}, {"uid", 0}})), 0);
        QCOMPARE(state().raceChoice, qint64(-1));
        QCOMPARE(poster.post(28, body({{"type", 2}})), 0);

        // The timer: 1 to 3599 seconds; the last start stays after a close.
        QCOMPARE(poster.post(33, body({{"counter_cnt", 0}})), 16);
        QCOMPARE(poster.post(33, body({{"counter_cnt", 3600}})), 16);
        QCOMPARE(poster.post(33, body({{"counter_cnt", 90}})), 0);
        s = state();
        QCOMPARE(s.timerLastCount, 90);
        // At most ten seconds may pass between start and question for this to hold. The lower
        // bound tells the running timer of 90 from one started with another length.
        QVERIFY(s.timerRemaining > 80 && s.timerRemaining <= 90);
        QVERIFY(signInAs(kStudentPhone));
        QCOMPARE(poster.post(33, body({{"counter_cnt", 10}})), 27);
        QCOMPARE(poster.post(28, body({{"type", 1}})), 27);
        QVERIFY(signInAs(kTeacherPhone));
        QCOMPARE(poster.post(28, body({{"type", 1}})), 0);
        // The requests of type 1 and 5 close timer and dice between them, after which both read as
        // -1. The length of the last timer is kept, so the teacher can be offered it again.
        QCOMPARE(poster.post(28, body({{"type", 5}})), 0);
        s = state();
        QCOMPARE(s.timerRemaining, -1);
        QCOMPARE(s.timerLastCount, 90);
        QCOMPARE(s.diceResult, -1);
    }

    void answerCardLife()
    {
        const quint32 student = uidOf(LocalServiceProcess::demoAccount(kStudentPhone));
        // A student is named on the answer card by uid and display name joined with a slash. The
        // service compares the uid in it with the signed-in user, as the refused commit under
        // another student's key shows.
        const QString key = QString::number(student) + QStringLiteral("/Amy");
        const auto arr = [](const QStringList& texts) { return QJsonArray::fromStringList(texts); };
        // Options and results are parallel lists with one entry per topic: the letters offered and
        // the letters that are right. For example {"ABCD", "ABC"} with {"B", "AC"} is a card of
        // two topics, the second with two right letters.
        const auto prepare = [&](const QStringList& options, const QStringList& results, const QStringList& who) {
            return QJsonObject{{"course_id", kLiveCourse}, {"options", arr(options)}, {"results", arr(results)},
                               {"participants", arr(who)}};
        };
        const auto commit = [&](const QString& studentKey, const QString& answer) {
            return QJsonObject{{"course_id", kLiveCourse}, {"student_key", studentKey}, {"answer", answer}};
        };
        const auto destroy = [&](int type) { return QJsonObject{{"course_id", kLiveCourse}, {"type", type}}; };
        // Reads the card as the signed-in user sees it, which is the point of most checks below:
        // the same card looks different to a student, to another student and to the teacher side.
        const auto card = [&] {
            GadgetHttpHelper helper(kLiveCourse);
            QSignalSpy cards(&helper, &GadgetHttpHelper::answercardStatusUpdated);
            helper.fetchAllGadgetStatus();
            [&] { QTRY_COMPARE_WITH_TIMEOUT(cards.count(), 1, 10000); }();
            return cards.isEmpty() ? AnswerCardGadgetStatus() : cards.first().first().value<AnswerCardGadgetStatus>();
        };
        CodePoster poster;
        // 27: not permitted, 16: bad parameter, 1001: the card is not in that state.
        QVERIFY(signInAs(kStudentPhone));
        QCOMPARE(poster.post(27, prepare({"ABCD"}, {"B"}, {key})), 27);
        QVERIFY(signInAs(kTeacherPhone));
        // Four bad cards, each refused with 16: a right letter that is not offered, six topics,
        // two topics with just one result, and the teacher as a participant. None of them may
        // leave a card behind, since ending one right after gives 1001.
        QCOMPARE(poster.post(27, prepare({"ABCD"}, {"G"}, {key})), 16);
        QCOMPARE(poster.post(27, prepare({"AB", "AB", "AB", "AB", "AB", "AB"}, {"A", "A", "A", "A", "A", "A"}, {key})), 16);
        QCOMPARE(poster.post(27, prepare({"AB", "ABC"}, {"A"}, {key})), 16);
        QCOMPARE(poster.post(27, prepare({"ABCD"}, {"B"}, {"10001/Teacher"})), 16);
        QCOMPARE(poster.post(28, destroy(3)), 1001);
        QCOMPARE(poster.post(27, prepare({"ABCD", "ABC"}, {"B", "AC"}, {key})), 0);
        // One card at a time: while the first runs, another is refused for the state and not for
        // its content. The teacher cannot answer it either.
        QCOMPARE(poster.post(27, prepare({"ABCD"}, {"B"}, {key})), 1001);
        QCOMPARE(poster.post(26, commit(key, "B")), 27);

        QVERIFY(signInAs(kStudentPhone));
        QCOMPARE(poster.post(26, commit(QStringLiteral("20002/Bob"), "B")), 27);
        // Answers are taken topic by topic in the order they arrive. "E" is not offered in the
        // first topic and does not use it up, so "B" still answers topic one and "CA" topic two.
        // After that there is no third topic, hence 16 for the last one.
        QCOMPARE(poster.post(26, commit(key, "E")), 16);
        QCOMPARE(poster.post(26, commit(key, "B")), 0);
        QCOMPARE(poster.post(26, commit(key, "CA")), 0);
        QCOMPARE(poster.post(26, commit(key, "A")), 16);
        QCOMPARE(poster.post(28, destroy(3)), 27);
        QVERIFY(signInAs(kStudent2Phone));
        // This student is not among the participants the card was prepared with, yet the answer is
        // accepted under the student's own uid. It also gives the card a second set of answers,
        // which the visibility checks below need.
        QCOMPARE(poster.post(26, commit(QStringLiteral("20002/Bob"), "D")), 0);

        // While the card runs a student reads its own answers only, and no right letters (one
        // "?" per topic, two where more than one letter is right); teacher and assistant all.
        QVERIFY(signInAs(kStudentPhone));
        AnswerCardGadgetStatus state = card();
        QCOMPARE(state.cardFlag, 1);
        QCOMPARE(state.cardOptions, (QVector<QString>{"ABCD", "ABC"}));
        QCOMPARE(state.cardResult, (QVector<QString>{"?", "??"}));
        QVERIFY(state.cardStartTime > 0 && state.serverTimeNow >= state.cardStartTime);
        QCOMPARE(state.answersByUser.size(), 1);
        const QVector<GadgetAnswer> answers = state.answersByUser.first();
        QCOMPARE(state.answersByUser.firstKey().uid, student);
        QCOMPARE(answers.size(), 2);
        // The letters come back in the order they were typed, "CA" and not "AC", so the service
        // does not sort them.
        QCOMPARE(answers[1].answer, QStringLiteral("CA"));
        QVERIFY(answers[0].answerTime >= state.cardStartTime && answers[1].answerTime >= answers[0].answerTime);
        // The loop leaves the assistant signed in, which is why the teacher signs in again before
        // ending the card: a host's right to read is checked here, not the assistant's right to
        // end.
        for (const QString& host : {kTeacherPhone, kAssistantPhone}) {
            QVERIFY(signInAs(host));
            state = card();
            QCOMPARE(state.cardResult, (QVector<QString>{"B", "AC"}));
            QCOMPARE(state.answersByUser.size(), 2);
        }

        QVERIFY(signInAs(kTeacherPhone));
        QCOMPARE(poster.post(28, destroy(3)), 0);
        // The flag goes from 1 while the card runs to 2 once it ended and to 0 when it is gone.
        // Type 3 ends a card and keeps it readable, type 4 removes it together with its answers.
        QCOMPARE(card().cardFlag, 2);
        // Once it ended the right letters are there for the students too; the others' answers not.
        QVERIFY(signInAs(kStudentPhone));
        state = card();
        QCOMPARE(state.cardResult, (QVector<QString>{"B", "AC"}));
        QCOMPARE(state.answersByUser.size(), 1);
        // Too late counts as a matter of state, so the answer is 1001 and not the 16 that a
        // surplus answer got while the card ran.
        QCOMPARE(poster.post(26, commit(key, "B")), 1001);
        QVERIFY(signInAs(kTeacherPhone));
        QCOMPARE(poster.post(28, destroy(4)), 0);
        state = card();
        QCOMPARE(state.cardFlag, 0);
        QVERIFY(state.answersByUser.isEmpty());
        QCOMPARE(poster.post(28, destroy(4)), 1001);
    }

    void demoRoomService()
    {
        // This service gets its address from the test and not from the URL table. Its calls return
        // the result directly as a bool and fill in output arguments, so nothing has to be waited
        // for.
        DemoRoomService demo(QStringLiteral("http://%1/demo").arg(m_service.httpAuthority()).toStdString());
        const quint32 teacher = uidOf(LocalServiceProcess::demoAccount(kTeacherPhone));
        const quint32 student = uidOf(LocalServiceProcess::demoAccount(kStudentPhone));
        DemoCreateRoomReply created;
        // A student may not create a room. The same reply object is used again right after, and
        // its fields are looked at only following the call that succeeded.
        QVERIFY(!demo.createRoom(int(student), student, "order-1", created));
        QVERIFY(demo.createRoom(int(teacher), teacher, "order-2", created));
        QCOMPARE(created.statusCode, 0);
        QVERIFY(created.roomid != 0);
        const int room = int(created.roomid);

        std::string connection;
        std::string message;
        QVERIFY(demo.connectRoom(room, student, "{}", connection, message));
        QCOMPARE(message, std::string("DEMO: Connect room succeed"));
        RoomClient member;
        QCOMPARE(member.enter(student, created.roomid, QString::fromStdString(connection)), int(OrvixSdk::RESULT_OK));
        QCOMPARE(member.waitConnected(), int(OrvixSdk::RESULT_OK));

        DemoRoomStatus status;
        QVERIFY(demo.getRoomInfo(room, status, message));
        QCOMPARE(status.status, 1);
        // The list is compared whole, so the room has to contain this one member and must not
        // count the service itself or the teacher who created it.
        QCOMPARE(status.uids, std::vector<std::uint32_t>{student});

        // A message into the room reaches the named member as the room service's control message.
        QVERIFY(demo.sendMessage(room, {student, 424242}, "hello room", message));
        QCOMPARE(message, std::string("DEMO: Send message succeed"));
        QVERIFY(member.waitForCount(OrvixSdk::RoomEventKind::CtrlMessage, 1));
        const OrvixSdk::RoomEvent ctrl = member.received(OrvixSdk::RoomEventKind::CtrlMessage).first();
        QCOMPARE(ctrl.a, 0u);
        // For this event field a holds the sender, 0 for the service, and field b the addressee.
        QCOMPARE(ctrl.b, student);
        QCOMPARE(ctrl.bytes, std::string("hello room"));

        // Destroyed: the member is let go and the room is gone.
        QVERIFY(demo.destroyRoom(room, message));
        QVERIFY(member.waitForCount(OrvixSdk::RoomEventKind::ClassOver, 1));
        QVERIFY(member.waitForCount(OrvixSdk::RoomEventKind::Disconnect, 1));
        // Each call on the destroyed room has to fail, a second destroy included, so the room id
        // is really released and not just emptied.
        QVERIFY(!demo.getRoomInfo(room, status, message));
        QVERIFY(!demo.connectRoom(room, student, "{}", connection, message));
        QVERIFY(!demo.destroyRoom(room, message));
    }

    void uploads()
    {
        QVERIFY(signInAs(kStudentPhone));
        const quint32 uid = UserConfig::GetInstance()->GetUid();
        QTemporaryDir data;
        QVERIFY(data.isValid());
        TrackInfo track{"1.0", uid, kStudentPhone.toStdString()};
        // The three bytes at the end differ from the filler, so a copy that lost its tail or had
        // its parts put together wrongly would not compare equal. In all it is 300003 bytes.
        const QByteArray bytes = QByteArray(300000, 'x') + "end";
        const QString local = data.filePath(QStringLiteral("local.png"));
        QVERIFY(writeBytes(local, bytes));
        Headers headers{
            {"X-Key-Filekey", "../../etc/name-from-the-client.png"},
            {"X-Vorda-Md5", QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString()}};
        // Without the sign-in the file store hands out no slot for the uid.
        QCOMPARE(uploadThroughLibrary(&track, local, headers), int(UPLOAD_PROGRESS_FAILED));
        QVERIFY(QDir(m_uploads.path()).entryList(QDir::Files).isEmpty());
        // Adds the signed-in user's headers to the same map, so the two attempts differ in nothing
        // else. The first one had to fail and leave the folder without a file.
        FileSystemUploader::addSignInHeaders(&headers);
        QCOMPARE(uploadThroughLibrary(&track, local, headers), int(UPLOAD_PROGRESS_DONE));

        // Stored under a name of the service's own, in its own folder.
        const QStringList stored = QDir(m_uploads.path()).entryList(QDir::Files);
        // Only files count, so the subfolder for logs does not matter, but a single other
        // signed-in upload in the same run would break the number.
        QCOMPARE(stored.size(), 1);
        QVERIFY(!stored.first().contains(QLatin1String("name-from-the-client")));
        QFile kept(QDir(m_uploads.path()).filePath(stored.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), bytes);
    }

    // Closing a web courseware in class posts the course id to the room-data clean-up and,
    // for a web game, to the game's exit.
    void coursewareClosing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("phone");
        // The column is a JSON value and not a string because one row sends the course id as a
        // number. That row expects 36, the code for an unknown course: a number is not converted,
        // even if it is the course's room id.
        QTest::addColumn<QJsonValue>("roomid");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("logged");
        const QString clean = QStringLiteral("/destroyRoomData");
        const QString game = QStringLiteral("/eyeWar/exitEyewarGame");
        QTest::newRow("clean-up by the teacher") << clean << kTeacherPhone << QJsonValue(kLiveCourse) << 0
                                                 << "room data of " + kLiveCourse + " cleaned up for uid 10001";
        QTest::newRow("game exit by a student") << game << kStudentPhone << QJsonValue(kLiveCourse) << 0
                                                << "web game of " + kLiveCourse + " ended for uid 20001";
        QTest::newRow("unknown course") << clean << kTeacherPhone << QJsonValue(QStringLiteral("nope")) << 36 << "";
        QTest::newRow("course id as a number") << game << kTeacherPhone << QJsonValue(880001) << 36 << "";
        QTest::newRow("not a member") << clean << kHighUidPhone << QJsonValue(kLaterCourse)
                                      << 27 << "";
    }

    void coursewareClosing()
    {
        QFETCH(QString, path);
        QFETCH(QString, phone);
        QFETCH(QJsonValue, roomid);
        QFETCH(int, code);
        QFETCH(QString, logged);
        // Uses a sign-in of the service fixture, since the request does not go through a client
        // helper. The user settings stay untouched, and the user is handed to the post explicitly.
        const SignedIn user = m_service.signIn(
            phone, LocalServiceProcess::demoAccount(phone).value(QLatin1String("password")).toString());
        QVERIFY(user.uid != 0);
        const QJsonObject answer = m_service.post(path, QJsonObject{{QStringLiteral("roomid"), roomid}}, &user);
        QCOMPARE(answer.value("code").toInt(), code);
        if (!logged.isEmpty())
            QVERIFY(m_service.waitForLog(logged.toUtf8()));
    }

    void nickName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("code");
        QTest::newRow("letters") << QStringLiteral("Mingming") << 0;
        // Six Chinese characters, so the accepted names are not limited to ASCII. The rejected row
        // of 33 letters places the limit at 32 or below.
        QTest::newRow("ideographs") << QString(6, QChar(0x660E)) << 0;
        QTest::newRow("empty") << QString() << 16;
        QTest::newRow("blank") << QStringLiteral("   ") << 16;
        QTest::newRow("too long") << QString(33, QLatin1Char('m')) << 16;
        QTest::newRow("control character") << QStringLiteral("Ming\nming") << 16;
    }

    // The client's own request, and what the service gives out afterwards.
    void nickName()
    {
        QFETCH(QString, name);
        QFETCH(int, code);
        QVERIFY(signInAs(kStudentPhone));
        const QJsonObject account = LocalServiceProcess::demoAccount(kStudentPhone);
        const QString before = account.value(QLatin1String("nick_name")).toString();
        AvatarSettingHttpHelper helper;
        QSharedPointer<UpdateNickResponse> answer;
        connect(&helper, &AvatarSettingHttpHelper::signal_updateNicknameResponse, this,
                [&](QSharedPointer<UpdateNickResponse> r) { answer = r; });
        helper.UpdateNickName(name);
        QTRY_VERIFY_WITH_TIMEOUT(answer, 10000);
        QCOMPARE(answer->code, code);
        // After an accepted change the new name is expected everywhere, after a refusal the old
        // one. The same two look-ups thus serve all rows and also catch a service that reports an
        // error but stores the name.
        const QString now = code == 0 ? name : before;
        QCOMPARE(passwordLogin(kStudentPhone, QStringLiteral("learn1234")).nick_name, now);
        // The second look comes from another user, so the name is proven for those who see the
        // student and not just for the student's own sign-in answer.
        const SignedIn teacher = m_service.signIn(kTeacherPhone, QStringLiteral("teach1234"));
        const QJsonObject infos = m_service.post(QStringLiteral("/user/user_info"),
                                                 {{QStringLiteral("uids"), QJsonArray{double(uidOf(account))}}}, &teacher);
        QCOMPARE(infos.value("infos").toArray().first().toObject().value("nick_name").toString(), now);
        // Back to the demo name for the tests after this one.
        const SignedIn student = m_service.signIn(kStudentPhone, QStringLiteral("learn1234"));
        // The reset goes directly to the service and is checked, since the following rows take the
        // demo name as their starting point. For refused rows it sets the name that is already
        // there.
        QCOMPARE(m_service.post(QStringLiteral("/user/nickname"), {{QStringLiteral("nick_name"), before}}, &student)
                     .value("code").toInt(),
                 0);
    }

    // The main courseware: the host sets and deletes it, members read it, in the course records too.
    void mainCourseware()
    {
        const auto demoMate = [](const QString& courseId) {
            return demoCourse(courseId).value(QLatin1String("mate_net_path")).toString();
        };
        // Guards the rest of the test: with an empty path in the demo data, the comparisons below
        // would pass without showing that the service starts with anything.
        QVERIFY(!demoMate(kLiveCourse).isEmpty() && !demoMate(kPastCourse).isEmpty());
        QVERIFY(signInAs(kStudentPhone));
        // Each course starts with the demo data's main courseware.
        QCOMPARE(mateAnswer(kLiveCourse, CourseMateRequest::QueryMate, QString())->mate_info.net_path,
                 demoMate(kLiveCourse));
        // A member may read the main courseware but not set it. The path is a valid one, so the
        // refusal is due to the role and not to the value.
        QCOMPARE(mateAnswer(kLiveCourse, CourseMateRequest::SetMate, QStringLiteral("/docs/a.pdf"))->code, 27);

        QVERIFY(signInAs(kTeacherPhone));
        // The refused paths are one without a leading slash, one that ends in a slash and names no
        // file, one with a parent step, one with an empty part in the middle and the empty one.
        // They go out as the teacher, so 16 speaks about the path alone.
        for (const QString& bad : {QStringLiteral("docs/a.pdf"), QStringLiteral("/docs/"), QStringLiteral("/docs/../a.pdf"),
                                   QStringLiteral("/docs//a.pdf"), QString()})
            QCOMPARE(mateAnswer(kLiveCourse, CourseMateRequest::SetMate, bad)->code, 16);
        // The path with Chinese characters has to survive the way to the service and back
        // unchanged. The answer to a set already carries the new value, which the client can show
        // without asking again.
        const auto set = mateAnswer(kLiveCourse, CourseMateRequest::SetMate, QStringLiteral("/课件/第一讲.pdf"));
        QCOMPARE(set->code, 0);
        QCOMPARE(set->course_id, kLiveCourse);
        QCOMPARE(set->mate_info.net_path, QStringLiteral("/课件/第一讲.pdf"));

        QVERIFY(signInAs(kStudentPhone));
        QCOMPARE(mateAnswer(kLiveCourse, CourseMateRequest::QueryMate, QString())->mate_info.net_path,
                 QStringLiteral("/课件/第一讲.pdf"));
        CourseHttpHelper helper;
        FetchCourseInfoRequest request;
        request.course_id = kLiveCourse;
        // The same value must appear in the course record, since the client also reads it from
        // there. compareCourse relies on this for each course it checks.
        const auto info = answerOf<FetchCourseInfoResponse>(helper, &CourseHttpHelper::fetchCourseInfoReply,
                                                            [&] { helper.fetchCourseInfo(request); });
        QCOMPARE(info->info.mate_info.net_path, QStringLiteral("/课件/第一讲.pdf"));
        // A course of another teacher's students stays as it was.
        QCOMPARE(mateAnswer(kPastCourse, CourseMateRequest::QueryMate, QString())->mate_info.net_path,
                 demoMate(kPastCourse));

        QVERIFY(signInAs(kTeacherPhone));
        const auto removed = mateAnswer(kLiveCourse, CourseMateRequest::DelMate, QStringLiteral("/课件/第一讲.pdf"));
        QCOMPARE(removed->code, 0);
        QVERIFY(removed->mate_info.net_path.isEmpty());
        // A deleted one stays deleted: the demo data's does not come back.
        QVERIFY(mateAnswer(kLiveCourse, CourseMateRequest::QueryMate, QString())->mate_info.net_path.isEmpty());
        const SignedIn teacher = m_service.signIn(kTeacherPhone, QStringLiteral("teach1234"));
        // The client's request type has no such command, so this one is posted directly. An
        // unknown command is a bad parameter.
        QCOMPARE(m_service.post(QStringLiteral("/course/operate_mates"),
                                {{QStringLiteral("course_id"), kLiveCourse}, {QStringLiteral("cmd"), 9}}, &teacher)
                     .value("code").toInt(), 16);
        // Back to the demo data's for the tests after this one.
        QCOMPARE(mateAnswer(kLiveCourse, CourseMateRequest::SetMate, demoMate(kLiveCourse))->code, 0);
    }

    void photosAreServed()
    {
        const QJsonObject teacher = LocalServiceProcess::demoAccount(kTeacherPhone);
        const QString photo = photoOf(teacher);
        QVERIFY(photo.startsWith(QStringLiteral("http://") + m_service.httpAuthority() + QStringLiteral("/files/")));
        int status = 0;
        // The photo address is taken apart again to get the path. Since no sign-in is sent, this
        // also shows that photos can be loaded by anything that knows the address.
        const QByteArray png = httpGet(QUrl(photo).path(), &status);
        QCOMPARE(status, 200);
        QCOMPARE(QImage::fromData(png).size(), QSize(120, 120));
        // Only the photo folder is served.
        httpGet(QStringLiteral("/files/../demodata.json"), &status);
        QVERIFY(status != 200);
        httpGet(QStringLiteral("/files/%2E%2E/demodata.json"), &status);
        QVERIFY(status != 200);
        httpGet(QStringLiteral("/files/nothing.png"), &status);
        QCOMPARE(status, 404);
    }

    // Of the drive's own files only PDFs and board data files have bodies: the demo PDF and
    // the demo board, under the files' URLs.
    void driveFileBodies()
    {
        int status = 0;
        // The folder and file names are Chinese, written here as percent-encoded UTF-8, the form
        // in which they appear in a URL.
        const QString lessons = QStringLiteral("/files/%E8%AF%BE%E4%BB%B6/");
        QVERIFY(httpGet(lessons + QStringLiteral("%E8%AE%B2%E4%B9%89.pdf"), &status).startsWith("%PDF"));
        QCOMPARE(status, 200);
        // 上次的板书.bs: the board file header, data version 1 and the digest's length.
        const QByteArray board = httpGet(
            lessons + QStringLiteral("%E4%B8%8A%E6%AC%A1%E7%9A%84%E6%9D%BF%E4%B9%A6.bs"), &status);
        QCOMPARE(status, 200);
        // Two big-endian numbers of four bytes: 0x00000001 is the version and 0x00000010 = 16 the
        // length of the digest that follows. Header and digest take 8 + 16 = 24 bytes, so a size
        // above 24 means that there is board content after them.
        QCOMPARE(board.left(8), QByteArray::fromHex("0000000100000010"));
        QVERIFY(board.size() > 24);
        httpGet(lessons + QStringLiteral("homework.docx"), &status);
        QCOMPARE(status, 404);
        // An empty part between two slashes is not skipped over, so the address does not count as
        // another spelling of a file in the folder.
        httpGet(QStringLiteral("/files/a//b.bs"), &status);
        QCOMPARE(status, 404);
    }

    // The past courses page by page: every past course of the user once, newest first, the
    // newest page first and short; and the same for a search by name.
    void pastCoursePages_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("search");
        QTest::newRow("teacher") << kTeacherPhone << QString();
        QTest::newRow("student") << kStudentPhone << QString();
        // The search text is in capitals on purpose of the comparison: the expected list is built
        // without regard to case, so the service has to match in the same way.
        QTest::newRow("teacher, search") << kTeacherPhone << QStringLiteral("REVIEW 1");
        QTest::newRow("student, search finds nothing") << kStudentPhone << QStringLiteral("no such lesson");
    }

    void pastCoursePages()
    {
        QFETCH(QString, phone);
        QFETCH(QString, search);
        QVERIFY(signInAs(phone));
        const quint32 uid = UserConfig::GetInstance()->GetUid();
        // Expected: the user's courses that are over and match, newest first.
        QList<QPair<qint64, QString>> past;
        for (const QJsonValue& value : demoList("courses")) {
            const QJsonObject course = value.toObject();
            const QString name = course.value(QLatin1String("course_name")).toString();
            if (isMember(course, uid) && isOver(course) && (search.isEmpty() || name.contains(search, Qt::CaseInsensitive)))
                past.append({expectedStart(course).first, course.value(QLatin1String("course_id")).toString()});
        }
        // Newest first by the start time. The sort is not stable, so the expected order is
        // definite only while no two matching courses start at the same second.
        std::sort(past.begin(), past.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        QStringList expected;
        for (const auto& course : past)
            expected << course.second;

        CourseHttpHelper helper;
        // A pointer to the common base type, so the answers of the plain list and of the search
        // can be checked by the same lines although their types differ.
        QSharedPointer<CoursePagedResponse> meta;
        if (search.isEmpty()) {
            meta = answerOf<GetCoursePagedMetaResponse>(helper, &CourseHttpHelper::getCoursePagedMetaReply,
                                                        [&] { helper.getCoursePagedMeta({}); });
        } else {
            SearchCoursePagedRequest request;
            request.course_name = search;
            meta = answerOf<SearchCoursePagedResponse>(helper, &CourseHttpHelper::searchCoursePagedReply,
                                                       [&] { helper.searchCoursePaged(request); });
        }
        QCOMPARE(meta->code, 0);
        QCOMPARE(meta->total, quint64(expected.size()));
        QCOMPARE(meta->page_size, 10u);
        // Pages hold ten courses, rounded up: 23 courses give (23 + 9) / 10 = 3 pages, 20 give 2,
        // and none give 0.
        QCOMPARE(meta->pages, quint32((expected.size() + 9) / 10));
        QStringList listed;
        for (const CourseInfo& info : meta->course_list) {
            listed << info.course_id;
            QCOMPARE(info.flag, 1);
        }
        // The newest page holds what the full older pages leave.
        QCOMPARE(listed.size(), expected.isEmpty() ? 0 : (expected.size() - 1) % 10 + 1);
        // Page 0 is the oldest, and the answer above already contained the newest, index pages -
        // 1. With 3 pages the loop asks for 1 and 0. With one page or none it starts below zero
        // and does not run, which is why the index is a signed int here.
        for (int page = int(meta->pages) - 2; page >= 0; --page) {
            QSharedPointer<CoursePageResponse> answer;
            if (search.isEmpty()) {
                GetPageIndexCoursesRequest request;
                request.index = quint32(page);
                answer = answerOf<GetPageIndexCoursesResponse>(helper, &CourseHttpHelper::getPageIndexCoursesReply,
                                                               [&] { helper.getPageIndexCourse(request); });
            } else {
                GetPageIndexSearchResultRequest request;
                request.course_name = search;
                request.index = quint32(page);
                QSharedPointer<GetPageIndexSearchResultResponse> found;
                connect(&helper, &CourseHttpHelper::getPageIndexSearchResultReply, this,
                        [&found](QSharedPointer<GetPageIndexSearchResultResponse>& r) { found = r; });
                helper.getPageIndexSearchResult(request);
                QTRY_VERIFY_WITH_TIMEOUT(found, 10000);
                // The connected lambda writes to a variable of this loop pass, and the helper
                // lives on through the next ones. Without the disconnect, a later reply would also
                // call lambdas whose variable is gone.
                disconnect(&helper, &CourseHttpHelper::getPageIndexSearchResultReply, this, nullptr);
                answer = found;
            }
            QCOMPARE(answer->code, 0);
            QCOMPARE(answer->offset, quint32(page));
            QCOMPARE(answer->course_list.size(), 10);
            for (const CourseInfo& info : answer->course_list)
                listed << info.course_id;
        }
        // Comparing the joined list shows at once that the pages neither overlap nor leave a gap
        // and that the order continues from page to page.
        QCOMPARE(listed, expected);

        // A page beyond the last is refused.
        GetPageIndexCoursesRequest beyond;
        // Far beyond what the demo data fills. The plain list is asked in each row, so the helper
        // is also used once more after a search.
        beyond.index = 99;
        const auto refused = answerOf<GetPageIndexCoursesResponse>(helper, &CourseHttpHelper::getPageIndexCoursesReply,
                                                                   [&] { helper.getPageIndexCourse(beyond); });
        QCOMPARE(refused->code, 16);
    }

    void searchNeedsAText()
    {
        const SignedIn user = m_service.signIn(kTeacherPhone, QStringLiteral("teach1234"));
        // An empty text, one of blanks, a number in place of a text, and 101 characters. All have
        // to be refused as bad parameters and not be treated as a search that matches everything
        // or nothing.
        for (const QJsonValue& text : {QJsonValue(QString()), QJsonValue(QStringLiteral("   ")), QJsonValue(7),
                                       QJsonValue(QString(101, QLatin1Char('a')))})
            QCOMPARE(m_service.post("/course/search_meta", {{"course_name", text}}, &user).value("code").toInt(), 16);
    }

    void userScore_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("of");
        QTest::addColumn<int>("code");
        QTest::newRow("own score with a target") << kStudentPhone << kStudentPhone << 0;
        // This account has no score in the demo data. The request still succeeds, and the expected
        // object is empty, so each field has to come back as 0, false or an empty text.
        QTest::newRow("own, none kept") << kTeacherPhone << kTeacherPhone << 0;
        QTest::newRow("someone else's") << kTeacherPhone << kStudentPhone << 27;
    }

    void userScore()
    {
        QFETCH(QString, phone);
        QFETCH(QString, of);
        QFETCH(int, code);
        QVERIFY(signInAs(phone));
        ScoreHttpHelper helper;
        GetUserScoreInfoResponse answer;
        int outcome = -1;
        connect(&helper, &ScoreHttpHelper::getUserScoreInfoResp, this, [&](GetUserScoreInfoResponse& r) {
            answer = r;
            outcome = 0;
        });
        // The helper reports a refusal by the service on the same signal as a failed transfer, so
        // the row with 27 expects outcome 1. The code itself cannot be seen through this helper.
        connect(&helper, &ScoreHttpHelper::getUserScoreInfoNetError, this, [&] { outcome = 1; });
        helper.getUserScoreInfo(uidOf(LocalServiceProcess::demoAccount(of)));
        QTRY_VERIFY_WITH_TIMEOUT(outcome != -1, 10000);
        QCOMPARE(outcome, code == 0 ? 0 : 1);
        if (code != 0)
            return;
        const QJsonObject score = LocalServiceProcess::demoAccount(of).value(QLatin1String("score")).toObject();
        QCOMPARE(answer.uid, uidOf(LocalServiceProcess::demoAccount(of)));
        QCOMPARE(answer.score, score.value(QLatin1String("score")).toInt());
        QCOMPARE(answer.max_score, score.value(QLatin1String("max_score")).toInt());
        QCOMPARE(answer.target_item_is_set, score.value(QLatin1String("target_item_is_set")).toBool());
        QCOMPARE(answer.period, score.value(QLatin1String("period")).toInt());
        QCOMPARE(answer.item_url, score.value(QLatin1String("item_url")).toString());
        QCOMPARE(answer.prev_max_score, score.value(QLatin1String("prev_max_score")).toInt());
    }

    void contestCards_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("courseId");
        QTest::addColumn<QString>("winners"); // "students", "first twice", "teacher", "none"
        QTest::addColumn<bool>("given");
        QTest::newRow("teacher, the course's students") << kTeacherPhone << kLiveCourse << "students" << true;
        QTest::newRow("a student cannot") << kStudentPhone << kLiveCourse << "students" << false;
        QTest::newRow("a winner named twice") << kTeacherPhone << kLiveCourse << "first twice" << false;
        QTest::newRow("the teacher as a winner") << kTeacherPhone << kLiveCourse << "teacher" << false;
        QTest::newRow("no winners") << kTeacherPhone << kLiveCourse << "none" << false;
        QTest::newRow("another course") << kTeacherPhone << QStringLiteral("no-such-course") << "students" << false;
    }

    void contestCards()
    {
        QFETCH(QString, phone);
        QFETCH(QString, courseId);
        QFETCH(QString, winners);
        QFETCH(bool, given);
        QVERIFY(signInAs(phone));
        QList<quint32> uids;
        const QJsonArray students = demoCourse(kLiveCourse).value(QLatin1String("students")).toArray();
        // Two rows need two different students. This also makes sure that the calls of at() below
        // stay inside the array.
        QVERIFY(students.size() >= 2);
        // The list is built from the live course also in the row with the unknown course id, so
        // that row fails because of the course and not for want of winners. The case "none"
        // matches no branch and leaves the list empty.
        if (winners == "students")
            uids << quint32(students.at(0).toDouble()) << quint32(students.at(1).toDouble());
        else if (winners == "first twice")
            uids << quint32(students.at(0).toDouble()) << quint32(students.at(0).toDouble());
        else if (winners == "teacher")
            uids << uidOf(demoCourse(kLiveCourse), "teacher");
        ScoreHttpHelper helper;
        int outcome = -1;
        connect(&helper, &ScoreHttpHelper::pkOverGiveScoreSucceed, this, [&] { outcome = 0; });
        connect(&helper, &ScoreHttpHelper::pkOverGiveScoreNetError, this, [&] { outcome = 1; });
        helper.pkOverGiveScore(courseId, uids);
        QTRY_VERIFY_WITH_TIMEOUT(outcome != -1, 10000);
        // The success signal is bound to the helper's reading of the answer, so a refused request
        // has to arrive on the error signal; code and reason are not visible here.
        QCOMPARE(outcome, given ? 0 : 1);
    }

    // The course's members for its teacher side: every student with group, online state in
    // the room now and the device last reported; nobody else may list them.
    void courseMembers_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("courseId");
        QTest::addColumn<bool>("listed");
        QTest::newRow("teacher") << kTeacherPhone << kLiveCourse << true;
        QTest::newRow("assistant") << kAssistantPhone << kLiveCourse << true;
        QTest::newRow("a student cannot") << kStudentPhone << kLiveCourse << false;
        QTest::newRow("not a member") << kHighUidPhone << kLaterCourse << false;
        QTest::newRow("no such course") << kTeacherPhone << QStringLiteral("no-such-course") << false;
    }

    void courseMembers()
    {
        QFETCH(QString, phone);
        QFETCH(QString, courseId);
        QFETCH(bool, listed);
        // One student in the class's room now.
        const QJsonObject course = demoCourse(kLiveCourse);
        // The student enters the room before the list is asked for, and the room client stays
        // alive until the end of the test. Leaving earlier would turn is_online to 0 and with it
        // the check that tells the one online student from the others.
        const quint32 online = uidOf(LocalServiceProcess::demoAccount(kStudentPhone));
        const SignedIn student = m_service.signIn(kStudentPhone, QStringLiteral("learn1234"));
        RoomClient member;
        QCOMPARE(member.enter(online, uidOf(course, "room_id"), m_service.roomConnection(student, uidOf(course, "room_id"))),
                 int(OrvixSdk::RESULT_OK));
        QCOMPARE(member.waitConnected(), int(OrvixSdk::RESULT_OK));

        QVERIFY(signInAs(phone));
        CourseHttpHelper helper;
        QSignalSpy finished(&helper, &CourseHttpHelper::sigRequestStudensFinished);
        helper.requestStudens(courseId);
        QVERIFY(finished.wait(VX::Test::scaledTimeout(10000)));
        QCOMPARE(finished.count(), 1);
        // The first argument tells only whether the transfer worked, so it is true for refused
        // requests as well. The refusal is in the body, which this helper passes on unparsed.
        QVERIFY(finished.at(0).at(0).toBool());
        const QJsonObject answer = QJsonDocument::fromJson(finished.at(0).at(1).toByteArray()).object();
        if (!listed) {
            QVERIFY(answer.value(QLatin1String("code")).toInt() != 0);
            // A refusal must not carry the list beside its code.
            QVERIFY(!answer.contains(QLatin1String("members")));
            return;
        }
        QCOMPARE(answer.value(QLatin1String("code")).toInt(-1), 0);
        QMap<quint32, QJsonObject> byUid;
        for (const QJsonValue& value : answer.value(QLatin1String("members")).toArray())
            byUid.insert(quint32(value.toObject().value(QLatin1String("uid")).toDouble()), value.toObject());
        // The teacher side is listed too, with its identities; then every student once.
        QCOMPARE(byUid.value(uidOf(course, "teacher")).value(QLatin1String("identity")).toInt(), 9);
        QCOMPARE(byUid.value(uidOf(course, "assistant")).value(QLatin1String("identity")).toInt(), 12);
        const QJsonArray students = course.value(QLatin1String("students")).toArray();
        // The students plus teacher and assistant, so an outsider in the list would be noticed
        // even though the loop below asks only for the students.
        QCOMPARE(byUid.size(), students.size() + 2);
        for (const QJsonValue& uidValue : students) {
            const quint32 uid = quint32(uidValue.toDouble());
            const QJsonObject entry = byUid.value(uid);
            QCOMPARE(entry.value(QLatin1String("identity")).toInt(), 6);
            QCOMPARE(entry.value(QLatin1String("is_online")).toInt(), uid == online ? 1 : 0);
            QVERIFY(!entry.value(QLatin1String("name")).toString().isEmpty());
            QVERIFY(entry.value(QLatin1String("device_info")).isObject());
            // Looks the student up in the groups of the demo data. A student in no group leaves
            // the name empty, and the service has to send an empty name or none then.
            QString group;
            for (const QJsonValue& g : course.value(QLatin1String("groups")).toArray()) {
                for (const QJsonValue& m : g.toObject().value(QLatin1String("members")).toArray()) {
                    if (quint32(m.toDouble()) == uid)
                        group = g.toObject().value(QLatin1String("group_name")).toString();
                }
            }
            QCOMPARE(entry.value(QLatin1String("class_group_name")).toString(), group);
        }
        // Devices as the members' clients reported them on their room connect (this client, for
        // the students that came in through it above); the demo data's for one that never did.
        const QJsonObject ownDevice =
            QJsonDocument::fromJson(QJsonDocument::fromJson(QtHttpRoomService::connectRoomBody(ConnectRoomRequest()))
                                        .object().value(QLatin1String("data")).toString().toUtf8()).object();
        QVERIFY(!ownDevice.value(QLatin1String("sys_ver")).toString().isEmpty());
        // These devices came with the connect requests of the successful roomConnect rows for the
        // two students, so that test has to run before this one. The third student must not
        // connect through the client anywhere earlier, or the demo device would be replaced.
        QCOMPARE(byUid.value(online).value(QLatin1String("device_info")).toObject(), ownDevice);
        QCOMPARE(byUid.value(uidOf(LocalServiceProcess::demoAccount(kHighUidPhone)))
                     .value(QLatin1String("device_info")).toObject(), ownDevice);
        const QJsonObject given = LocalServiceProcess::demoAccount(kStudent2Phone).value(QLatin1String("device")).toObject();
        QVERIFY(!given.isEmpty());
        QCOMPARE(byUid.value(uidOf(LocalServiceProcess::demoAccount(kStudent2Phone)))
                     .value(QLatin1String("device_info")).toObject(), given);
    }

    void pushScenarioByName()
    {
        const SignedIn user = m_service.signIn(kTeacherPhone, QStringLiteral("teach1234"));
        QCOMPARE(m_service.post("/localservice/push_scenario", {{"name", "no such"}}, &user).value("code").toInt(), 36);
        // Without a push session nothing is delivered, but the scenario is known.
        const QJsonObject answer = m_service.post("/localservice/push_scenario", {{"name", "score"}}, &user);
        QCOMPARE(answer.value("code").toInt(), 0);
        // The number of steps comes from the demo data, so the scenario can be extended without a
        // change here. Nothing is delivered because the push manager made in initTestCase is not
        // connected.
        QCOMPARE(answer.value("steps").toInt(),
                 LocalServiceProcess::demoData().value("push_scenarios").toObject().value("score").toArray().size());
        QCOMPARE(answer.value("delivered").toInt(), 0);
    }

    // The log uploader has no user: its uploads carry uid 0, which the service takes for
    // logs sent as that program sends them, and for nothing else.
    void anonymousUploadsAreLogsOnly_data()
    {
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("accepted");
        // The accepted log is the base for most of the refused rows. Each of those changes one
        // thing in a copy, so the refusal can be put down to that one header, name or size.
        LogUploadRecord::UploadRecord log;
        log.logType = QString::number(LogUploadRecord::LogTypeText);
        log.uid = QStringLiteral("10011");
        log.userPhoneNum = kStudentPhone;
        log.version = QStringLiteral("1.5.0.11");
        log.fileName = QStringLiteral("classroom_20240501_120000_u.txt");
        const Headers logHeaders = Uploader::UploadHeaders(log, QDate(2024, 5, 1));
        QTest::newRow("log copy") << logHeaders << qint64(5000) << true;
        LogUploadRecord::UploadRecord dump = log;
        dump.logType = QString::number(LogUploadRecord::LogTypeDump);
        dump.fileName = QStringLiteral("classroom_20240501.dmp");
        QTest::newRow("crash dump") << Uploader::UploadHeaders(dump, QDate(2024, 5, 1)) << qint64(5000) << true;

        UploadFileInfoItem item(QStringLiteral("/tmp/notes.txt"), QStringLiteral("/notes.txt"));
        item.md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
        item.size = 5000;
        // The headers are built by the client's own drive uploader with uid 0, so this is a drive
        // upload in its real form that merely lacks a user.
        QTest::newRow("cloud-drive file")
            << FileSystemUploader::buildHeaders("0", item, QStringLiteral("kevrin_netdisk"), kStudentPhone)
            << qint64(5000) << false;
        Headers withDrivePath = logHeaders;
        withDrivePath["X-Vorda-Filepath"] = "/notes.txt";
        QTest::newRow("log with a drive path") << withDrivePath << qint64(5000) << false;
        Headers otherService = logHeaders;
        otherService["Forward-Service-Name"] = "kevrin_netdisk";
        QTest::newRow("log for the drive service") << otherService << qint64(5000) << false;
        Headers otherKind = logHeaders;
        otherKind["X-File-Type"] = "7";
        QTest::newRow("not a log kind") << otherKind << qint64(5000) << false;
        LogUploadRecord::UploadRecord pathKey = log;
        pathKey.fileName = QStringLiteral("../drive/notes_u.txt");
        QTest::newRow("path as the key") << Uploader::UploadHeaders(pathKey, QDate(2024, 5, 1)) << qint64(5000)
                                         << false;
        // The cap is 32 MiB, that is 33554432 bytes, and this file is one byte larger. Its headers
        // are those of the accepted row, so size is the only difference.
        QTest::newRow("log over its cap") << logHeaders << qint64(32 * 1024 * 1024 + 1) << false;
    }

    void anonymousUploadsAreLogsOnly()
    {
        QFETCH(Headers, headers);
        QFETCH(qint64, size);
        QFETCH(bool, accepted);
        QTemporaryDir data;
        QVERIFY(data.isValid());
        // Three bytes are taken off the filler for the tail, so the file has exactly the size of
        // the row: 4997 + 3 = 5000. For the row over the cap this exactness decides the outcome.
        const QByteArray bytes = QByteArray(int(size) - 3, 'l') + "end";
        const QString local = data.filePath(QStringLiteral("upload.txt"));
        QVERIFY(writeBytes(local, bytes));
        const QDir logs(QDir(m_uploads.path()).filePath(QStringLiteral("logs")));
        // Taken before each upload because accepted rows leave their files behind. If the folder
        // does not exist yet the list is empty, which fits the comparison just as well.
        const QStringList before = logs.entryList(QDir::Files);
        const QByteArray refused = "anonymous upload refused";
        // The refusals of the former rows are in the log too, so the test waits for one more than
        // there were before.
        const int refusedBefore = m_service.log().count(refused);

        // As the log uploader starts the library: without a tracking record.
        const int end = uploadThroughLibrary(nullptr, local, headers);
        QCOMPARE(end, accepted ? int(UPLOAD_PROGRESS_DONE) : int(UPLOAD_PROGRESS_FAILED));
        const QStringList after = logs.entryList(QDir::Files);
        if (!accepted) {
            QCOMPARE(after, before);
            QVERIFY(m_service.waitForLog(refused, refusedBefore + 1));
            return;
        }
        QCOMPARE(after.size(), before.size() + 1);
        // The service chooses the stored name, so the new file is found as the one that was not in
        // the earlier listing. The size check before it makes sure that there is exactly one.
        QString added;
        for (const QString& name : after) {
            if (!before.contains(name))
                added = name;
        }
        QFile kept(logs.filePath(added));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), bytes);
        QVERIFY(m_service.waitForLog("log upload of " + QByteArray::fromStdString(headers.at("X-Key-Filekey"))));
    }

    void badSignInIsRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("badTokenCode");
        const char* signedPaths[] = {"/user/auth/keepalive", "/user/user_info",      "/course/user_courses",
                                     "/course/playback_record", "/course/praise",    "/course/praise/give",
                                     "/event/report", "/destroyRoomData", "/eyeWar/exitEyewarGame",
                                     "/user/nickname", "/course/operate_mates",
                                     "/course/history_meta", "/course/history_page", "/course/search_meta",
                                     "/course/search_page", "/score/user_score_info", "/localservice/push_scenario",
                                     "/course/join", "/course/create_trial", "/course/record_info",
                                     "/rtc/device/echo_report", "/course/class_tool"};
        // The path serves as the row's name, so a failure names the endpoint. A new signed-in
        // endpoint belongs in this list to be covered.
        for (const char* path : signedPaths)
            QTest::newRow(path) << QString::fromLatin1(path) << 3;
        // The room answer has its own code for a dead sign-in.
        QTest::newRow("/rtc/room/connect") << QStringLiteral("/rtc/room/connect") << -1;
    }

    void badSignInIsRefused()
    {
        QFETCH(QString, path);
        QFETCH(int, badTokenCode);
        const SignedIn real = m_service.signIn(kStudentPhone, QStringLiteral("learn1234"));
        QVERIFY(real.uid != 0);
        // One body for all endpoints, though it lacks fields that some of them need. They still
        // have to answer with the code for the sign-in, so that is checked before the body.
        const QJsonObject body{{QStringLiteral("uid"), double(real.uid)},
                               {QStringLiteral("course_id"), kLiveCourse},
                               {QStringLiteral("roomid"), 880001}};
        // Two ways for a sign-in to be wrong: a token the service does not know, made by
        // overwriting the first four characters, and a real token presented with the uid of
        // another user. The second shows that a token counts only together with its own uid.
        const SignedIn forged{real.uid, QString(real.token).replace(0, 4, QStringLiteral("0000"))};
        const SignedIn otherUser{uidOf(LocalServiceProcess::demoAccount(kTeacherPhone)), real.token};
        for (const SignedIn& bad : {forged, otherUser}) {
            const QJsonObject answer = m_service.post(path, body, &bad);
            QCOMPARE(answer.value("code").toInt(), badTokenCode);
            QVERIFY2(inUiLanguage(answer.value("msg").toString()), qPrintable(answer.value("msg").toString()));
        }
        // Without the sign-in lines at all.
        const int missing = m_service.post(path, body).value("code").toInt();
        // Missing headers have the code 1, as distinct from 3 for wrong ones. The room endpoint
        // makes no such difference and answers -1 in both cases.
        QCOMPARE(missing, badTokenCode == 3 ? 1 : badTokenCode);
        QVERIFY(!m_service.log().contains(forged.token.toLatin1()));
        // The genuine token was sent in the second attempt, so the log is searched for it as well
        // as for the altered one.
        QVERIFY(!m_service.log().contains(real.token.toLatin1()));
    }

    // The service's error texts are in the client's language (Chinese), as its UI shows them.
    void errorTextsInTheUiLanguage_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<bool>("signedIn");
        // Each row provokes a refusal from a different part of the service. Only a nonzero code
        // and the language of the text are checked, so the wording can change freely.
        QTest::newRow("wrong password") << "/user/auth/login"
                                        << QJsonObject{{"phone", kStudentPhone}, {"pwd", "0123456789abcdef"}} << false;
        QTest::newRow("bad body") << "/user/auth/login" << QJsonObject{} << false;
        QTest::newRow("unknown invite code") << "/course/join" << QJsonObject{{"invite_code", "1111111"}} << true;
        QTest::newRow("unknown course") << "/course/record_info" << QJsonObject{{"course_id", "no-such"}} << true;
        QTest::newRow("not the teacher") << "/course/tool/start_counter"
                                         << QJsonObject{{"course_id", kLiveCourse}, {"seconds", 60}} << true;
        QTest::newRow("unknown folder") << "/netdisk/cd" << QJsonObject{{"cd_dir", "/no such folder/"}} << true;
    }

    void errorTextsInTheUiLanguage()
    {
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        QFETCH(bool, signedIn);
        const SignedIn student = m_service.signIn(kStudentPhone, QStringLiteral("learn1234"));
        QVERIFY(student.uid != 0);
        // A null user makes the post go out without sign-in headers, which the two login rows
        // need.
        const QJsonObject answer = m_service.post(path, body, signedIn ? &student : nullptr);
        QVERIFY2(answer.value("code").toInt() != 0, QJsonDocument(answer).toJson().constData());
        QVERIFY2(inUiLanguage(answer.value("msg").toString()), QJsonDocument(answer).toJson().constData());
    }

    void clientReactsToADeadToken()
    {
        QVERIFY(signInAs(kStudentPhone));
        // Only the client's copy is changed, the service's session stays valid. The keep-alive
        // then goes out with a token the service does not know, and the refusal must reach the
        // registered main window as a logout.
        UserConfig::GetInstance()->SetToken(QStringLiteral("no-such-token"));
        TokenKeeper keeper;
        keeper.slotTimeout();
        QTRY_VERIFY_WITH_TIMEOUT(!m_main->logouts.isEmpty(), 10000);
    }

    void badDemoDataStopsTheService_data()
    {
        QTest::addColumn<QByteArray>("edit");
        QTest::addColumn<QString>("message");
        QTest::newRow("not JSON") << QByteArray("garbage") << QStringLiteral("not a JSON object");
        // The messages are compared in part, but with the place in the data they name. The rows
        // count on the first account being the teacher with uid 10001 and no student.
        QTest::newRow("uid missing") << QByteArray("uid") << QStringLiteral("accounts[0]: \"uid\" must be");
        QTest::newRow("uid twice") << QByteArray("uid twice") << QStringLiteral("uid 10001 appears twice");
        QTest::newRow("student is a teacher") << QByteArray("student") << QStringLiteral("is no student account");
        QTest::newRow("invitation code") << QByteArray("invitation") << QStringLiteral("must be 7 digits");
        QTest::newRow("praise total") << QByteArray("praise") << QStringLiteral("\"praise_total\" must be");
        QTest::newRow("group member") << QByteArray("group") << QStringLiteral("is no student of the course");
        QTest::newRow("time of day") << QByteArray("time") << QStringLiteral("\"start_time\" must be a time of day");
        QTest::newRow("score") << QByteArray("score") << QStringLiteral("accounts[0].score: \"max_score\" must be");
        QTest::newRow("scenario course") << QByteArray("scenario") << QStringLiteral("push_scenarios.s[0]: no course nope");
    }

    void badDemoDataStopsTheService()
    {
        QFETCH(QByteArray, edit);
        QFETCH(QString, message);
        // JSON values are copies, so an edit to account or course changes neither the arrays nor
        // the document. They are written back in order further down: object into array, array into
        // document. The static demo data itself stays as it was.
        QJsonObject data = LocalServiceProcess::demoData();
        QJsonArray accounts = data.value(QLatin1String("accounts")).toArray();
        QJsonArray courses = data.value(QLatin1String("courses")).toArray();
        QJsonObject account = accounts[0].toObject();
        QJsonObject course = courses[0].toObject();
        if (edit == "uid") {
            account.remove(QLatin1String("uid"));
        } else if (edit == "uid twice") {
            QJsonObject twin = accounts[1].toObject();
            twin.insert(QLatin1String("uid"), account.value(QLatin1String("uid")));
            accounts[1] = twin;
        } else if (edit == "student") {
            // Makes the teacher a student of the course. The uid does exist, so it is the kind of
            // account that has to be refused.
            course.insert(QLatin1String("students"), QJsonArray{account.value(QLatin1String("uid"))});
        } else if (edit == "invitation") {
            course.insert(QLatin1String("invitation_code"), QStringLiteral("12a4567"));
        } else if (edit == "praise") {
            course.remove(QLatin1String("praise_total"));
        } else if (edit == "group") {
            course.insert(QLatin1String("groups"),
                          QJsonArray{QJsonObject{{QStringLiteral("group_id"), 1},
                                                 {QStringLiteral("group_name"), QStringLiteral("G")},
                                                 {QStringLiteral("members"), QJsonArray{424242}}}});
        } else if (edit == "time") {
            course.insert(QLatin1String("start_days"), 1);
            // Both keys are set together, so the day is given and only the hour of 24 is wrong.
            course.insert(QLatin1String("start_time"), QStringLiteral("24:10"));
        } else if (edit == "score") {
            // The other fields of the score are filled in, so the complaint can only be about the
            // max_score of -1.
            account.insert(QLatin1String("score"), QJsonObject{{QStringLiteral("period"), 1},
                                                               {QStringLiteral("reward_item_id"), 0},
                                                               {QStringLiteral("reward_item_name"), QString()},
                                                               {QStringLiteral("reward_status"), 0},
                                                               {QStringLiteral("score"), 5},
                                                               {QStringLiteral("target_item_is_set"), true},
                                                               {QStringLiteral("max_score"), -1}});
        } else if (edit == "scenario") {
            data.insert(QLatin1String("push_scenarios"),
                        QJsonObject{{QStringLiteral("s"), QJsonArray{QJsonObject{{QStringLiteral("msgid"), 112},
                                                                                 {QStringLiteral("course"), QStringLiteral("nope")}}}}});
        }
        accounts[0] = account;
        courses[0] = course;
        data.insert(QLatin1String("accounts"), accounts);
        data.insert(QLatin1String("courses"), courses);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("data.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // For the row "garbage" the edit text itself becomes the file. In all other rows the
        // document stays well-formed JSON with a single wrong value.
        file.write(edit == "garbage" ? edit : QJsonDocument(data).toJson());
        // Closing writes out what is still buffered. The service is a process of its own and would
        // otherwise find a file that is cut short.
        file.close();
        LocalServiceProcess broken;
        // A separate process is used here, so the shared service keeps running for the tests that
        // follow. The exit code of 1 tells an orderly refusal from a crash.
        QVERIFY(!broken.start({QStringLiteral("--data"), file.fileName()}));
        QCOMPARE(broken.exitCode(), 1);
        QVERIFY2(QString::fromUtf8(broken.log()).contains(message), broken.log().constData());
    }

    // A replaying client opens a play record (a growing id) and moves its progress; only its own.
    void playRecords()
    {
        QVERIFY(signInAs(kStudentPhone));
        CourseHttpHelper helper;
        // Opening goes through the client helper and thus uses the user from signInAs, while the
        // updates below use the separate sign-in in `user`. The tokens differ, but both belong to
        // the same uid, and it is the uid that owns a play record.
        const auto open = [&](const QString& courseId, int progress) {
            CreatePlayRecordIdRequest request;
            request.courseId = courseId;
            request.playProgress = progress;
            return answerOf<CreatePlayRecordIdResponse>(helper, &CourseHttpHelper::signalCreatePlayRecordIdReply,
                                                        [&] { helper.creatPlayRecordId(request); });
        };
        // Progress updates are sent and forgotten by the client: asked here directly.
        const auto as = [this](const QString& phone) {
            return m_service.signIn(phone, LocalServiceProcess::demoAccount(phone).value(QLatin1String("password")).toString());
        };
        // The update lambda captures this variable by reference, so assigning another sign-in to
        // it further down changes who sends the next update.
        SignedIn user = as(kStudentPhone);
        const auto update = [&](quint32 id, const QString& courseId, int progress) {
            return m_service
                .post(QStringLiteral("/course/play_record_time"),
                      {{QStringLiteral("play_record_id"), double(id)},
                       {QStringLiteral("course_id"), courseId},
                       {QStringLiteral("play_progress"), progress}},
                      &user)
                .value(QLatin1String("code"))
                .toInt(-1);
        };
        const auto first = open(kPastCourse, 0);
        QCOMPARE(first->code, 0);
        QVERIFY(first->play_record_id > 0);
        const auto second = open(kPastCourse, 75);
        QCOMPARE(second->code, 0);
        QVERIFY(second->play_record_id > first->play_record_id);
        QVERIFY(m_service.waitForLog(QStringLiteral("play record %1 of %2 opened by uid %3 at 75 s")
                                         .arg(second->play_record_id).arg(kPastCourse)
                                         .arg(UserConfig::GetInstance()->GetUid()).toUtf8()));
        QCOMPARE(update(second->play_record_id, kPastCourse, 120), 0);
        QVERIFY(m_service.waitForLog(QStringLiteral("play record %1 of %2 at 120 s")
                                         .arg(second->play_record_id).arg(kPastCourse).toUtf8()));
        // A progress of -1 is the lowest accepted value and -2 the first refused one. When a
        // record is opened, a negative progress such as -5 is refused as well.
        QCOMPARE(update(second->play_record_id, kPastCourse, -1), 0);
        // Unknown, of another course, below -1: refused.
        QCOMPARE(update(second->play_record_id + 100, kPastCourse, 5), 16);
        QCOMPARE(update(second->play_record_id, kLiveCourse, 5), 16);
        QCOMPARE(update(second->play_record_id, kPastCourse, -2), 16);
        QCOMPARE(open(kPastCourse, -5)->code, 16);
        // Another user's record does not move.
        user = as(kTeacherPhone);
        QCOMPARE(update(second->play_record_id, kPastCourse, 5), 16);
        // Opening records without end keeps only the newest 64 of the user's.
        user = as(kStudentPhone);
        // Repeats the update with the owner to show that the record is still there. That makes the
        // refusal after the loop attributable to the 64 new records.
        QCOMPARE(update(second->play_record_id, kPastCourse, 5), 0);
        quint32 newest = 0;
        // Two records exist before the loop and 64 are added. With the newest 64 kept, the two old
        // ones have fallen out, so the second is refused while the last one opened can still be
        // moved.
        for (int n = 0; n < 64; ++n) {
            const auto more = open(kPastCourse, n);
            QCOMPARE(more->code, 0);
            newest = more->play_record_id;
        }
        QCOMPARE(update(second->play_record_id, kPastCourse, 5), 16);
        QCOMPARE(update(newest, kPastCourse, 5), 0);
        // Not a member of the course.
        QVERIFY(signInAs(kHighUidPhone));
        QCOMPARE(open(kLaterCourse, 0)->code, 27);
    }

    // Two members hold a class; its teacher ends it: the members get the class-over notice, and
    // the course's record info points at the class's record file, served with its MD5.
    void recordedClass()
    {
        const QJsonObject course = demoCourse(kLiveCourse);
        const quint32 roomId = uidOf(course, "room_id");
        const SignedIn teacher = m_service.signIn(kTeacherPhone, LocalServiceProcess::demoAccount(kTeacherPhone)
                                                                     .value(QLatin1String("password")).toString());
        const SignedIn student = m_service.signIn(kStudentPhone, LocalServiceProcess::demoAccount(kStudentPhone)
                                                                     .value(QLatin1String("password")).toString());
        QVERIFY(teacher.uid && student.uid);
        RoomClient teacherRoom, studentRoom;
        // The teacher is connected before the student enters. This fixes the order "teacher in",
        // "student in" that the record is compared with.
        QCOMPARE(teacherRoom.enter(teacher.uid, roomId, m_service.roomConnection(teacher, roomId)), int(OrvixSdk::RESULT_OK));
        QCOMPARE(teacherRoom.waitConnected(), int(OrvixSdk::RESULT_OK));
        QCOMPARE(studentRoom.enter(student.uid, roomId, m_service.roomConnection(student, roomId)), int(OrvixSdk::RESULT_OK));
        QCOMPARE(studentRoom.waitConnected(), int(OrvixSdk::RESULT_OK));

        const uint32_t key = 0x01000077;
        // The length of 4 is given explicitly because the header contains a zero byte, at which a
        // construction from a plain literal would stop. With 26 filler bytes the stroke is 30
        // bytes long.
        const std::string ink = std::string("\x0b\x02\x01\x00", 4) + std::string(26, 'r');
        QCOMPARE(teacherRoom.transport().kvSet(key, "recorded value"), int(OrvixSdk::RESULT_OK));
        QCOMPARE(teacherRoom.transport().sendGraph(true, ink), int(OrvixSdk::RESULT_OK));
        // Each wait makes sure that the stroke has gone through the room before the chat is sent
        // by the other member. Two members have separate connections, so without the wait the
        // order in the record would be left to chance.
        QVERIFY(studentRoom.waitForCount(OrvixSdk::RoomEventKind::GraphData, 1));
        QCOMPARE(studentRoom.transport().sendChat(0, 0, "recorded chat", 0), int(OrvixSdk::RESULT_OK));
        QVERIFY(teacherRoom.waitForCount(OrvixSdk::RoomEventKind::ChatMessage, 1));

        // Only the teacher (or assistant) ends the class.
        QCOMPARE(m_service.post(QStringLiteral("/localservice/class_over"), {{QStringLiteral("course_id"), kLiveCourse}},
                                &student).value(QLatin1String("code")).toInt(), 27);
        const QJsonObject over = m_service.post(QStringLiteral("/localservice/class_over"),
                                                {{QStringLiteral("course_id"), kLiveCourse}}, &teacher);
        QCOMPARE(over.value(QLatin1String("code")).toInt(-1), 0);
        QVERIFY(studentRoom.waitForCount(OrvixSdk::RoomEventKind::ClassOver, 1));

        QVERIFY(signInAs(kStudentPhone));
        CourseHttpHelper helper;
        CourseCommonRequest request;
        request.course_id = kLiveCourse;
        const auto reply = answerOf<GetRecordInfoResponse>(helper, &CourseHttpHelper::signalGetRecordInfoReply,
                                                           [&] { helper.getRecordInfo(request); });
        QCOMPARE(reply->code, 0);
        QCOMPARE(reply->info.isrecord, 1);
        QVERIFY(reply->info.recordurl.startsWith(QStringLiteral("http://") + m_service.httpAuthority() + "/replays/"));
        // The answer to the ending already names the MD5 of the record, so the record info is
        // compared with it, and fetchRecord then compares the same value with the file's real
        // content.
        QCOMPARE(reply->info.record_md5, over.value(QLatin1String("record_md5")).toString());
        OrvixSdk::ReplayContent content;
        fetchRecord(reply->info, &content);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(content.header.courseId, kLiveCourse.toStdString());
        QCOMPARE(content.header.roomId, roomId);
        QCOMPARE(qint64(content.header.durationMs), reply->info.record_dura);
        // What the class did, in its order, the class over last.
        QStringList seen;
        // Turns the records into short labels and passes over everything else, such as settings
        // the room sends by itself. Sender and content are part of each condition, so a stroke or
        // chat from another test is not taken for one of these.
        for (const OrvixSdk::ReplayRecord& r : content.records) {
            const OrvixSdk::RoomEvent& ev = r.event;
            if (ev.kind == OrvixSdk::RoomEventKind::AddUser && ev.user.uid == teacher.uid)
                seen << QStringLiteral("teacher in");
            else if (ev.kind == OrvixSdk::RoomEventKind::AddUser && ev.user.uid == student.uid)
                seen << QStringLiteral("student in");
            else if (ev.kind == OrvixSdk::RoomEventKind::KVOp && ev.b == key && ev.bytes == "recorded value")
                seen << QStringLiteral("value");
            else if (ev.kind == OrvixSdk::RoomEventKind::GraphData && ev.bytes == ink && ev.c == 1 && ev.a == teacher.uid)
                seen << QStringLiteral("ink");
            else if (ev.kind == OrvixSdk::RoomEventKind::ChatMessage && ev.bytes == "recorded chat" && ev.a == student.uid)
                seen << QStringLiteral("chat");
            else if (ev.kind == OrvixSdk::RoomEventKind::ClassOver)
                seen << QStringLiteral("over");
        }
        // Other tests entered this room before, and their joins may be in the same record. Cutting
        // at the teacher's last entry leaves just what this test did.
        QCOMPARE(seen.mid(seen.lastIndexOf(QStringLiteral("teacher in"))),
                 QStringList({"teacher in", "student in", "value", "ink", "chat", "over"}));
        QCOMPARE(content.records.back().event.kind, OrvixSdk::RoomEventKind::ClassOver);

        // The ended class leaves the schedule and heads the history, over, with its record.
        for (const SignedIn* member : {&teacher, &student}) {
            const QJsonArray upcoming = m_service.post(QStringLiteral("/course/user_courses"),
                                                       {{QStringLiteral("kind"), 1}}, member)
                                            .value(QLatin1String("course_list")).toArray();
            for (const QJsonValue& entry : upcoming) {
                const QJsonObject info = entry.toObject().value(QLatin1String("course_info")).toObject();
                QVERIFY2(info.value(QLatin1String("course_id")).toString() != kLiveCourse,
                         qPrintable(QJsonDocument(info).toJson()));
            }
            const QJsonArray past = m_service.post(QStringLiteral("/course/history_meta"), {}, member)
                                        .value(QLatin1String("course_list")).toArray();
            QVERIFY(!past.isEmpty());
            // The history gives the newest course first, and its entries wrap the record in
            // "course_info". The ended class has to head it with the same address and MD5 as the
            // record info.
            const QJsonObject newest = past.first().toObject().value(QLatin1String("course_info")).toObject();
            QCOMPARE(newest.value(QLatin1String("course_id")).toString(), kLiveCourse);
            QCOMPARE(newest.value(QLatin1String("flag")).toInt(), 1);
            QCOMPARE(newest.value(QLatin1String("isrecord")).toInt(), 1);
            QCOMPARE(newest.value(QLatin1String("recordurl")).toString(), reply->info.recordurl);
            QCOMPARE(newest.value(QLatin1String("record_md5")).toString(), reply->info.record_md5);
        }
        // Other names are not files of the service.
        int status = 0;
        // The encoded slash keeps the name in one part of the path until it is decoded. The
        // sign-in is valid for both requests, so 404 speaks about the name alone.
        m_service.get("/replays/..%2Fdemodata.json", signedInUser(), &status);
        QCOMPARE(status, 404);
        m_service.get("/replays/nope.rec", signedInUser(), &status);
        QCOMPARE(status, 404);
    }
};

// The moc output is included after the class because the class is defined in a source file: its
// meta-object code, which holds the list of test slots, has to see the full definition.
VX_TEST_MAIN(TstLocalServiceApi)
#include "tst_localserviceapi.moc"
