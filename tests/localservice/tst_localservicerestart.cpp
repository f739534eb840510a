// What a class has built outlives a restart of the local service, killed or stopped, on the same
// data folder: the board, the members' rights, praise, drive uploads and the record; an ended
// class stays in history with its replay while its course is offered afresh; a room whose
// earlier record is slow to read holds no other room; an upload body left unread ends its
// connection. And the record format read back after a writer died mid-record.

#include "localservicefixture.h"
#include "testenvironment.h"

#include "sdk/orvix/orvixsdk.h"
#include "sdk/orvix/replayfile.h"
#include "sdk/orvix/roomevent.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace OrvixSdk;
using VX::Test::LocalServiceProcess;
using VX::Test::RoomClient;
using VX::Test::SignedIn;
using VX::Test::passwordOf;
using VX::Test::digestOf;

namespace {

const QString kTeacherPhone = QStringLiteral("13800000001");
const QString kStudentPhone = QStringLiteral("13800000013");
const QString kMaths = QStringLiteral("demo-live-maths");
const QString kMathsName = QStringLiteral("Maths, live now");
constexpr uint32_t kBoardMetaKey = 0x01000001u;

SignedIn signIn(const LocalServiceProcess& service, const QString& phone)
{
    return service.signIn(phone, passwordOf(phone));
}

// A drawn segment as a member sends it; `n` makes each one its own.
std::string inkRecord(int n)
{
    return "segment " + std::to_string(n) + std::string(24, char('a' + n % 26));
}

bool hasEvent(const QList<RoomEvent>& events, RoomEventKind kind, const std::string& bytes)
{
    for (const RoomEvent& e : events) {
        if (e.kind == kind && e.bytes == bytes)
            return true;
    }
    return false;
}

// Every object of a JSON answer that names a course, wherever it sits.
void coursesIn(const QJsonValue& value, QList<QJsonObject>* out)
{
    if (value.isArray()) {
        for (const QJsonValue& v : value.toArray())
            coursesIn(v, out);
    } else if (value.isObject()) {
        const QJsonObject o = value.toObject();
        if (o.contains(QLatin1String("course_id")) && o.contains(QLatin1String("room_id")))
            out->append(o);
        for (const QJsonValue& v : o)
            coursesIn(v, out);
    }
}

QJsonObject courseInfo(const LocalServiceProcess& service, const SignedIn& user, const QString& courseId)
{
    return service.post(QStringLiteral("/course/record_info"), {{QStringLiteral("course_id"), courseId}}, &user)
        .value(QLatin1String("info"))
        .toObject()
        .value(QLatin1String("course_info"))
        .toObject();
}

// A POST with headers of its own; the answer's body.
QByteArray postWith(const LocalServiceProcess& service, const QString& path, const QByteArray& body,
                    const QList<QPair<QByteArray, QByteArray>>& headers)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("http://") + service.httpAuthority() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    for (const auto& header : headers)
        request.setRawHeader(header.first, header.second);
    QNetworkReply* reply = manager.post(request, body);
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        done.wait(VX::Test::scaledTimeout(10000));
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    return answer;
}

QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// One stacking value granted to `member`; -1 when none came.
qint64 grantStacking(RoomClient& member)
{
    const int before = member.received(RoomEventKind::AtomicId).size();
    if (member.transport().requestAtomicIds(ATOMIC_ID_SINGLE, 1) != RESULT_OK
        || !member.waitForCount(RoomEventKind::AtomicId, before + 1))
        return -1;
    const RoomEvent grant = member.received(RoomEventKind::AtomicId).at(before);
    return grant.a == ATOMIC_ID_SINGLE ? qint64(grant.b) : -1;
}

// A board object's key and record as a client keeps it in the room, stacked at `z`.
constexpr uint32_t kBoardObjectKey = 0x64000000u;
std::string boardObject(int objectId, qint64 z)
{
    const QJsonObject data{{QStringLiteral("object_type"), 3}, {QStringLiteral("z"), double(z)},
                           {QStringLiteral("page"), 0},         {QStringLiteral("object_id"), objectId},
                           {QStringLiteral("pos_x"), 100 * objectId}};
    return json({{QStringLiteral("ver"), 1}, {QStringLiteral("type"), 1}, {QStringLiteral("to_uid"), 0},
                 {QStringLiteral("data"), data}})
        .toStdString();
}

// An upload slot of the upload library for `user`; its token, empty when refused.
QByteArray uploadToken(const LocalServiceProcess& service, const SignedIn& user, qint64 size,
                       const QByteArray& drivePath = QByteArray())
{
    QList<QPair<QByteArray, QByteArray>> headers{{"vx-uid", QByteArray::number(user.uid)},
                                                 {"vx-token", user.token.toLatin1()}};
    if (!drivePath.isEmpty())
        headers.append({"X-Vorda-Filepath", drivePath});
    const QByteArray answer = postWith(service, QStringLiteral("/filesys/ask_auth"),
                                       json({{QStringLiteral("uid"), double(user.uid)},
                                             {QStringLiteral("file_key"), QStringLiteral("kept.pdf")},
                                             {QStringLiteral("size"), double(size)}}),
                                       headers);
    return QJsonDocument::fromJson(answer).object().value(QLatin1String("token")).toString().toLatin1();
}

// A password sign-in sending `digest` as the client's "pwd"; the uid, 0 when refused.
quint32 signInWithDigest(const LocalServiceProcess& service, const QString& phone, const QString& digest)
{
    return quint32(service
                       .post(QStringLiteral("/user/auth/login"),
                             {{QStringLiteral("phone"), phone}, {QStringLiteral("pwd"), digest},
                              {QStringLiteral("ver"), QStringLiteral("1.5.0.11")}, {QStringLiteral("ctype"), QStringLiteral("10")}})
                       .value(QLatin1String("uid"))
                       .toDouble());
}

// A new password with the run's code; the service's answer.
QJsonObject resetPassword(const LocalServiceProcess& service, const QString& phone, const QString& password)
{
    return service.post(QStringLiteral("/user/auth/reset_password"),
                        {{QStringLiteral("phoneno"), phone},
                         {QStringLiteral("code"), service.demoCode()},
                         {QStringLiteral("password"), digestOf(password)}});
}

// A code sign-in with the run's code; the "pwd" a client remembers from it, empty when refused.
QString codeSignInPwd(const LocalServiceProcess& service, const QString& phone)
{
    const QString check = QString::fromLatin1(
        QCryptographicHash::hash((phone + "#" + phone.left(4) + "#1#10").toLatin1(), QCryptographicHash::Md5)
            .toHex()
            .toUpper());
    const QJsonObject answer = service.post(QStringLiteral("/user/auth/code_login"),
                                            {{QStringLiteral("phone"), phone},
                                             {QStringLiteral("code"), service.demoCode()},
                                             {QStringLiteral("ver"), QStringLiteral("1")},
                                             {QStringLiteral("ctype"), QStringLiteral("10")},
                                             {QStringLiteral("verify_code"), check}});
    return answer.value(QLatin1String("code")).toInt(-1) == 0 ? answer.value(QLatin1String("pwd")).toString()
                                                                 : QString();
}

} // namespace

class TstLocalServiceRestart : public QObject {
    Q_OBJECT

private:
    LocalServiceProcess m_service;

    bool startOn(const QString& dataFolder, const QStringList& more = QStringList())
    {
        return m_service.start(QStringList{QStringLiteral("--data-folder"), dataFolder} + more);
    }

    // Ends the service as the row says: killed outright, or asked to stop.
    void endService(bool killed)
    {
        if (killed) {
            QVERIFY(m_service.pid() > 0);
            QCOMPARE(::kill(pid_t(m_service.pid()), SIGKILL), 0);
        }
        m_service.stop();
    }

    quint32 roomOf(const SignedIn& user, const QString& courseId)
    {
        return quint32(courseInfo(m_service, user, courseId).value(QLatin1String("room_id")).toDouble());
    }

private slots:
    void classSurvivesRestart_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("killed") << true;
        QTest::newRow("stopped") << false;
    }

    // The board, a student's stage and pen, praise and the record so far are all back after the
    // restart, and the record at class over holds the class from before and after it.
    void classSurvivesRestart()
    {
        QFETCH(bool, killed);
        QTemporaryDir data;
        QVERIFY(startOn(data.path()));
        SignedIn teacher = signIn(m_service, kTeacherPhone);
        SignedIn student = signIn(m_service, kStudentPhone);
        QVERIFY(teacher.uid && student.uid);
        const quint32 room = roomOf(teacher, kMaths);
        QVERIFY(room != 0);
        const std::string board = R"({"cw_id":1,"cw_type":1,"cw_name":"board before"})";
        qint64 topStacking = -1;
        {
            RoomClient teacherRoom;
            RoomClient studentRoom;
            QCOMPARE(teacherRoom.enter(teacher.uid, room, m_service.roomConnection(teacher, room)), int(RESULT_OK));
            QCOMPARE(teacherRoom.waitConnected(), int(RESULT_OK));
            QCOMPARE(studentRoom.enter(student.uid, room, m_service.roomConnection(student, room)), int(RESULT_OK));
            QCOMPARE(studentRoom.waitConnected(), int(RESULT_OK));
            // The teacher's rights go to a member it knows is there.
            QVERIFY(teacherRoom.waitForEvent(
                [&](const RoomEvent& e) { return e.kind == RoomEventKind::AddUser && e.user.uid == student.uid; }));
            QCOMPARE(teacherRoom.transport().kvSet(kBoardMetaKey, board), int(RESULT_OK));
            // Three objects stacked one above the other, the middle one deleted again.
            for (int id = 1; id <= 3; ++id) {
                topStacking = grantStacking(teacherRoom);
                QVERIFY(topStacking >= 0);
                QCOMPARE(teacherRoom.transport().kvSet(kBoardObjectKey | id, boardObject(id, topStacking)),
                         int(RESULT_OK));
            }
            QCOMPARE(teacherRoom.transport().kvDelete(kBoardObjectKey | 2), int(RESULT_OK));
            for (int i = 0; i < 3; ++i)
                QCOMPARE(teacherRoom.transport().sendGraph(true, inkRecord(i)), int(RESULT_OK));
            QCOMPARE(teacherRoom.transport().userControl(USER_CONTROL_SET_STATE, student.uid, USER_STATE_STAGE),
                     int(RESULT_OK));
            QCOMPARE(teacherRoom.transport().userControl(USER_CONTROL_SET_STATE, student.uid, USER_STATE_PEN),
                     int(RESULT_OK));
            // The student saw all of it: the room took it in.
            QVERIFY(studentRoom.waitFor([&](const QList<RoomEvent>& events) {
                uint32_t given = 0;
                for (const RoomEvent& e : events) {
                    if (e.kind == RoomEventKind::UserState && e.a == student.uid && e.c == 1)
                        given |= e.b;
                }
                return (given & (USER_STATE_STAGE | USER_STATE_PEN)) == (USER_STATE_STAGE | USER_STATE_PEN) && hasEvent(events, RoomEventKind::GraphData, inkRecord(2))
                       && hasEvent(events, RoomEventKind::KVOp, board);
            }));
            QCOMPARE(m_service.post(QStringLiteral("/course/praise/give"),
                                    {{QStringLiteral("course_id"), kMaths}, {QStringLiteral("uid"), double(student.uid)}},
                                    &teacher)
                         .value(QLatin1String("code"))
                         .toInt(-1),
                     0);
            endService(killed);
        }

        QVERIFY(startOn(data.path()));
        teacher = signIn(m_service, kTeacherPhone);
        student = signIn(m_service, kStudentPhone);
        QCOMPARE(roomOf(teacher, kMaths), room);
        RoomClient studentRoom;
        QCOMPARE(studentRoom.enter(student.uid, room, m_service.roomConnection(student, room)), int(RESULT_OK));
        QCOMPARE(studentRoom.waitConnected(), int(RESULT_OK));
        // The board as it was, each ink record once, and her rights given back.
        QVERIFY2(studentRoom.waitFor([&](const QList<RoomEvent>& events) {
            return hasEvent(events, RoomEventKind::KVSync, board) && hasEvent(events, RoomEventKind::GraphSync, inkRecord(2));
        }),
                 m_service.log().constData());
        int inkBack = 0;
        for (const RoomEvent& e : studentRoom.received(RoomEventKind::GraphSync))
            inkBack += e.bytes.rfind("segment ", 0) == 0 ? 1 : 0;
        QCOMPARE(inkBack, 3);
        UserInfo self;
        QTRY_VERIFY((studentRoom.transport().memberInfo(student.uid, &self) == RESULT_OK)
                    && (self.state_bits & (USER_STATE_STAGE | USER_STATE_PEN)) == (USER_STATE_STAGE | USER_STATE_PEN));
        // Praise given before.
        const QJsonArray praises = m_service.post(QStringLiteral("/course/praise"), {{QStringLiteral("course_id"), kMaths}},
                                                  &teacher)
                                       .value(QLatin1String("praises"))
                                       .toArray();
        QCOMPARE(praises.size(), 1);
        QCOMPARE(quint32(praises.at(0).toObject().value(QLatin1String("uid")).toDouble()), student.uid);
        QCOMPARE(praises.at(0).toObject().value(QLatin1String("praise")).toInt(), 1);

        // The class goes on and ends: its record holds both halves, each record once.
        RoomClient teacherRoom;
        QCOMPARE(teacherRoom.enter(teacher.uid, room, m_service.roomConnection(teacher, room)), int(RESULT_OK));
        QCOMPARE(teacherRoom.waitConnected(), int(RESULT_OK));
        // An object drawn now lands above those drawn before the restart.
        const qint64 stacked = grantStacking(teacherRoom);
        QVERIFY2(stacked > topStacking, qPrintable(QStringLiteral("%1 after %2").arg(stacked).arg(topStacking)));
        QCOMPARE(teacherRoom.transport().sendGraph(true, inkRecord(3)), int(RESULT_OK));
        QVERIFY(studentRoom.waitForEvent(
            [](const RoomEvent& e) { return e.kind == RoomEventKind::GraphData && e.bytes == inkRecord(3); }));
        const QJsonObject over = m_service.post(QStringLiteral("/localservice/class_over"),
                                                {{QStringLiteral("course_id"), kMaths}}, &teacher);
        QCOMPARE(over.value(QLatin1String("code")).toInt(-1), 0);
        const QJsonObject info = courseInfo(m_service, teacher, kMaths);
        const QString url = info.value(QLatin1String("recordurl")).toString();
        QVERIFY2(url.startsWith(QStringLiteral("http://")), qPrintable(QJsonDocument(info).toJson()));
        const QByteArray file = m_service.get(QUrl(url).path(QUrl::FullyEncoded).toLatin1(), teacher);
        ReplayContent content;
        std::string why;
        QVERIFY2(parseReplay(file.toStdString(), &content, &why), why.c_str());
        QStringList inkSeen;
        bool boardSet = false;
        for (const ReplayRecord& record : content.records) {
            if (record.event.kind == RoomEventKind::GraphData && record.event.c == 1)
                inkSeen << QString::fromStdString(record.event.bytes).left(9);
            boardSet = boardSet || (record.event.kind == RoomEventKind::KVOp && record.event.bytes == board);
        }
        QCOMPARE(inkSeen, (QStringList{QStringLiteral("segment 0"), QStringLiteral("segment 1"),
                                       QStringLiteral("segment 2"), QStringLiteral("segment 3")}));
        QVERIFY(boardSet);
        QCOMPARE(content.records.back().event.kind, RoomEventKind::ClassOver);
    }

    // A file uploaded to the drive is still there after a restart.
    void driveUploadSurvivesRestart()
    {
        QTemporaryDir data;
        QVERIFY(startOn(data.path()));
        SignedIn teacher = signIn(m_service, kTeacherPhone);
        const QByteArray bytes(40000, 'k');
        const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
        const QJsonObject registered = m_service.post(QStringLiteral("/netdisk/upload_file"),
                                                      {{QStringLiteral("upload_dir"), QStringLiteral("/")},
                                                       {QStringLiteral("filename"), QStringLiteral("kept.pdf")},
                                                       {QStringLiteral("md5"), md5},
                                                       {QStringLiteral("file_size"), double(bytes.size())}},
                                                      &teacher);
        QCOMPARE(registered.value(QLatin1String("file_path")).toString(), QStringLiteral("/kept.pdf"));
        const QByteArray token = uploadToken(m_service, teacher, bytes.size(), "/kept.pdf");
        QVERIFY(!token.isEmpty());
        QCOMPARE(QJsonDocument::fromJson(postWith(m_service, QStringLiteral("/upload"), bytes, {{"X-Upload-Token", token}}))
                     .object()
                     .value(QLatin1String("code"))
                     .toInt(-1),
                 0);
        postWith(m_service, QStringLiteral("/filesys/fetch_meta"), QByteArray(), {{"X-Upload-Token", token}});
        const auto held = [&] {
            const QJsonObject answer =
                m_service.post(QStringLiteral("/netdisk/file"), {{QStringLiteral("filepath"), QStringLiteral("/kept.pdf")}},
                               &teacher);
            return answer.value(QLatin1String("code")).toInt(-1) == 0;
        };
        QTRY_VERIFY(held());
        m_service.stop();

        QVERIFY(startOn(data.path()));
        teacher = signIn(m_service, kTeacherPhone);
        QVERIFY2(held(), m_service.log().constData());
        // A service on another folder starts from the demo drive.
        QTemporaryDir other;
        QVERIFY(startOn(other.path()));
        teacher = signIn(m_service, kTeacherPhone);
        QVERIFY(!held());
    }

    void passwordResetSurvivesRestart_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("killed") << true;
        QTest::newRow("stopped") << false;
    }

    // A new password holds after a restart on the same data folder and the old one does not;
    // the folder keeps neither the password nor the digest a client sends, and what a code
    // sign-in handed out for the remembered login works until the password changes again.
    void passwordResetSurvivesRestart()
    {
        QFETCH(bool, killed);
        const QString phone = QStringLiteral("13800000012");
        const quint32 uid = quint32(LocalServiceProcess::demoAccount(phone).value(QLatin1String("uid")).toDouble());
        const QString fresh = QStringLiteral("fresh2024");
        QTemporaryDir data;
        QVERIFY(startOn(data.path()));
        const QJsonObject reset = resetPassword(m_service, phone, fresh);
        QVERIFY2(reset.value(QLatin1String("code")).toInt(-1) == 0, QJsonDocument(reset).toJson().constData());
        const QString remembered = codeSignInPwd(m_service, phone);
        QVERIFY(!remembered.isEmpty());
        QVERIFY(remembered.compare(digestOf(fresh), Qt::CaseInsensitive) != 0);
        endService(killed);

        QVERIFY(startOn(data.path()));
        QCOMPARE(signIn(m_service, phone).uid, 0u);
        QCOMPARE(m_service.signIn(phone, fresh).uid, uid);
        QCOMPARE(signInWithDigest(m_service, phone, remembered), uid);
        QFile kept(QDir(data.path()).filePath(QStringLiteral("passwords.json")));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        const QByteArray stored = kept.readAll();
        QVERIFY(stored.contains(QByteArray::number(uid)));
        for (const QString& secret : {fresh, digestOf(fresh), remembered}) {
            QVERIFY2(!stored.contains(secret.toLatin1()), qPrintable(secret));
            QVERIFY(!stored.contains(secret.toUpper().toLatin1()));
        }
        // Two resets to one password give two different records: the hash is salted.
        QCOMPARE(resetPassword(m_service, phone, QStringLiteral("other2024")).value(QLatin1String("code")).toInt(-1), 0);
        QCOMPARE(signInWithDigest(m_service, phone, remembered), 0u);
        QCOMPARE(resetPassword(m_service, phone, fresh).value(QLatin1String("code")).toInt(-1), 0);
        kept.close();
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QVERIFY(kept.readAll() != stored);
        QCOMPARE(m_service.signIn(phone, fresh).uid, uid);
        m_service.stop();

        // Another data folder knows nothing of it: the demo password stands.
        QTemporaryDir other;
        QVERIFY(startOn(other.path()));
        QCOMPARE(signIn(m_service, phone).uid, uid);
        QCOMPARE(m_service.signIn(phone, fresh).uid, 0u);
    }

    // A new password that cannot be written is refused with a reason, and the old one stands.
    void passwordNotKeptIsRefused()
    {
        const QString phone = QStringLiteral("13800000012");
        QTemporaryDir data;
        QVERIFY(startOn(data.path()));
        // Nothing can replace a folder standing where the file goes.
        QVERIFY(QDir(data.path()).mkpath(QStringLiteral("passwords.json/held")));
        const QJsonObject answer = resetPassword(m_service, phone, QStringLiteral("fresh2024"));
        QCOMPARE(answer.value(QLatin1String("code")).toInt(-1), 60);
        QVERIFY2(answer.value(QLatin1String("msg")).toString().startsWith(QStringLiteral("新密码未能保存：")),
                 QJsonDocument(answer).toJson().constData());
        QVERIFY(signIn(m_service, phone).uid != 0);
        QCOMPARE(m_service.signIn(phone, QStringLiteral("fresh2024")).uid, 0u);
    }

    void abandonedUploadBodyEndsConnection_data()
    {
        QTest::addColumn<bool>("validToken");
        QTest::addColumn<int>("declared");
        QTest::addColumn<bool>("closes");
        QTest::newRow("unknown upload token") << false << 20000 << true;
        QTest::newRow("body longer than the slot") << true << 100 << true;
        QTest::newRow("body read whole") << true << 20000 << false;
    }

    // What follows an upload body the service left unread is never taken as a next request:
    // the connection ends after the answer. A body read whole keeps it for the next one.
    void abandonedUploadBodyEndsConnection()
    {
        QFETCH(bool, validToken);
        QFETCH(int, declared);
        QFETCH(bool, closes);
        QTemporaryDir data;
        QVERIFY(startOn(data.path()));
        const SignedIn teacher = signIn(m_service, kTeacherPhone);
        const QByteArray token = validToken ? uploadToken(m_service, teacher, declared) : QByteArray(48, 'f');
        QVERIFY(!token.isEmpty());
        // A body whose tail is a whole request of its own.
        const QByteArray next = "GET /replays/nothing.rec HTTP/1.1\r\nHost: x\r\n\r\n";
        const QByteArray body = QByteArray(20000 - next.size(), 'b') + next;
        QTcpSocket socket;
        const QString authority = m_service.httpAuthority();
        socket.connectToHost(authority.section(QLatin1Char(':'), 0, 0), quint16(authority.section(QLatin1Char(':'), -1).toUInt()));
        QVERIFY(socket.waitForConnected(VX::Test::scaledTimeout(5000)));
        socket.write("POST /upload HTTP/1.1\r\nHost: x\r\nX-Upload-Token: " + token
                     + "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + QByteArray::number(body.size())
                     + "\r\n\r\n" + body);
        // A second request after it, as a keep-alive client sends one.
        socket.write("GET /replays/second.rec HTTP/1.1\r\nHost: x\r\nvx-uid: " + QByteArray::number(teacher.uid)
                     + "\r\nvx-token: " + teacher.token.toLatin1() + "\r\n\r\n");
        QByteArray answers;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < VX::Test::scaledTimeout(4000) && socket.state() == QAbstractSocket::ConnectedState) {
            socket.waitForReadyRead(100);
            answers += socket.readAll();
            if (!closes && answers.contains("no such record file"))
                break;
        }
        answers += socket.readAll();
        if (closes) {
            QCOMPARE(answers.count("HTTP/1.1 "), 1);
            QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
            QVERIFY(!m_service.log().contains("request head refused"));
        } else {
            // The upload's answer and then the second request's.
            QCOMPARE(answers.count("HTTP/1.1 "), 2);
            QVERIFY(answers.contains("no such record file"));
        }
    }

    // After class over and a restart the demo's live class is offered afresh and can be entered,
    // while the ended class sits in history with a replay that opens.
    void endedClassKeptAndOfferedAfresh()
    {
        QTemporaryDir data;
        QVERIFY(startOn(data.path()));
        SignedIn teacher = signIn(m_service, kTeacherPhone);
        const quint32 room = roomOf(teacher, kMaths);
        {
            RoomClient teacherRoom;
            QCOMPARE(teacherRoom.enter(teacher.uid, room, m_service.roomConnection(teacher, room)), int(RESULT_OK));
            QCOMPARE(teacherRoom.waitConnected(), int(RESULT_OK));
            QCOMPARE(teacherRoom.transport().sendGraph(true, inkRecord(7)), int(RESULT_OK));
            QCOMPARE(m_service.post(QStringLiteral("/localservice/class_over"), {{QStringLiteral("course_id"), kMaths}},
                                    &teacher)
                         .value(QLatin1String("code"))
                         .toInt(-1),
                     0);
        }
        m_service.stop();

        QVERIFY(startOn(data.path()));
        teacher = signIn(m_service, kTeacherPhone);
        QList<QJsonObject> upcoming;
        coursesIn(m_service.post(QStringLiteral("/course/user_courses"), {{QStringLiteral("kind"), 1}}, &teacher), &upcoming);
        QJsonObject fresh;
        for (const QJsonObject& course : upcoming) {
            if (course.value(QLatin1String("course_name")).toString() == kMathsName)
                fresh = course;
        }
        QVERIFY2(!fresh.isEmpty(), m_service.banner().toUtf8().constData());
        QVERIFY(fresh.value(QLatin1String("course_id")).toString() != kMaths);
        QCOMPARE(fresh.value(QLatin1String("flag")).toInt(), 3);
        const quint32 freshRoom = quint32(fresh.value(QLatin1String("room_id")).toDouble());
        QVERIFY(freshRoom != room);
        QVERIFY(m_service.banner().contains(fresh.value(QLatin1String("course_id")).toString()));
        RoomClient teacherRoom;
        QCOMPARE(teacherRoom.enter(teacher.uid, freshRoom, m_service.roomConnection(teacher, freshRoom)), int(RESULT_OK));
        QCOMPARE(teacherRoom.waitConnected(), int(RESULT_OK));
        // The fresh class starts with an empty board.
        QVERIFY(teacherRoom.waitForCount(RoomEventKind::GraphSync, 1));
        QVERIFY(!hasEvent(teacherRoom.received(), RoomEventKind::GraphSync, inkRecord(7)));

        // The ended one, in history, with its replay.
        QList<QJsonObject> past;
        coursesIn(m_service.post(QStringLiteral("/course/search_meta"), {{QStringLiteral("course_name"), QStringLiteral("Maths")}},
                                 &teacher),
                  &past);
        QStringList pastIds;
        for (const QJsonObject& course : past)
            pastIds << course.value(QLatin1String("course_id")).toString();
        QVERIFY2(pastIds.contains(kMaths), qPrintable(pastIds.join(QLatin1Char(' '))));
        QVERIFY(!pastIds.contains(fresh.value(QLatin1String("course_id")).toString()));
        const QJsonObject info = courseInfo(m_service, teacher, kMaths);
        QCOMPARE(info.value(QLatin1String("flag")).toInt(), 1);
        QCOMPARE(info.value(QLatin1String("isrecord")).toInt(), 1);
        const QString url = info.value(QLatin1String("recordurl")).toString();
        QVERIFY2(!url.isEmpty(), QJsonDocument(info).toJson().constData());
        const QByteArray file = m_service.get(QUrl(url).path(QUrl::FullyEncoded).toLatin1(), teacher);
        QCOMPARE(QString::fromLatin1(QCryptographicHash::hash(file, QCryptographicHash::Md5).toHex()),
                 info.value(QLatin1String("record_md5")).toString());
        ReplayContent content;
        std::string why;
        QVERIFY2(parseReplay(file.toStdString(), &content, &why), why.c_str());
        bool inkThere = false;
        for (const ReplayRecord& record : content.records)
            inkThere = inkThere || record.event.bytes == inkRecord(7);
        QVERIFY(inkThere);
    }

    // Reading a room's earlier record back may take long (a large record on a slow disk; here a
    // pipe that gives nothing until the test writes to it): that room's members wait for it,
    // while the other class goes on, its members heard and answered for longer than a silent
    // member is kept, and a member entering it gets in.
    void slowEarlierRecordHoldsNoOtherRoom()
    {
        QTemporaryDir data;
        const QString records = data.filePath(QStringLiteral("uploads/records"));
        QVERIFY(QDir().mkpath(records));
        const QByteArray pipe = QFile::encodeName(QDir(records).filePath(kMaths + QStringLiteral(".rec.part")));
        QCOMPARE(::mkfifo(pipe.constData(), 0600), 0);
        QVERIFY(startOn(data.path()));
        const SignedIn otherTeacher = signIn(m_service, QStringLiteral("13800000004"));
        const SignedIn otherStudent = signIn(m_service, QStringLiteral("13800000012"));
        const quint32 otherRoom = roomOf(otherTeacher, QStringLiteral("demo-live-rewards"));
        QVERIFY(otherRoom != 0);
        RoomClient teacherB;
        RoomClient studentB;
        QCOMPARE(teacherB.enter(otherTeacher.uid, otherRoom, m_service.roomConnection(otherTeacher, otherRoom)), int(RESULT_OK));
        QCOMPARE(teacherB.waitConnected(), int(RESULT_OK));
        QCOMPARE(studentB.enter(otherStudent.uid, otherRoom, m_service.roomConnection(otherStudent, otherRoom)), int(RESULT_OK));
        QCOMPARE(studentB.waitConnected(), int(RESULT_OK));

        // The maths teacher enters the class whose earlier record is being read, and waits.
        const SignedIn teacher = signIn(m_service, kTeacherPhone);
        const quint32 room = roomOf(teacher, kMaths);
        OrvixSdk::NetworkRoomTransport::Options patient;
        patient.helloTimeoutMs = VX::Test::scaledTimeout(60000);
        RoomClient teacherA(patient);
        QCOMPARE(teacherA.enter(teacher.uid, room, m_service.roomConnection(teacher, room)), int(RESULT_OK));
        // Its hello reaches the service at once.
        QTest::qWait(300);

        // Longer than a silent member is kept: every stroke of the other class reaches its student
        // within a second.
        QElapsedTimer held;
        held.start();
        for (int n = 100; held.elapsed() < 7000; ++n) {
            QCOMPARE(teacherB.transport().sendGraph(true, inkRecord(n)), int(RESULT_OK));
            QVERIFY2(studentB.waitForEvent(
                         [n](const RoomEvent& e) { return e.kind == RoomEventKind::GraphData && e.bytes == inkRecord(n); }, 1,
                         1000),
                     qPrintable(QStringLiteral("stroke %1 after %2 ms").arg(n).arg(held.elapsed())));
            QTest::qWait(200);
        }
        // A member entering the other class gets in meanwhile; nobody of it was let go.
        const SignedIn late = signIn(m_service, QStringLiteral("13800000013"));
        RoomClient lateB;
        QCOMPARE(lateB.enter(late.uid, otherRoom, m_service.roomConnection(late, otherRoom)), int(RESULT_OK));
        QCOMPARE(lateB.waitConnected(), int(RESULT_OK));
        for (RoomClient* member : {&teacherB, &studentB})
            QVERIFY(member->received(RoomEventKind::Disconnect).isEmpty());
        QVERIFY2(!m_service.log().contains("without a word") && !m_service.log().contains("nothing from the member"),
                 m_service.log().right(3000).constData());
        // The maths room still waits for its record.
        QVERIFY2(m_service.log().contains("waits for room " + QByteArray::number(room)), m_service.log().right(2000).constData());
        QCOMPARE(teacherA.waitConnected(100), -1);

        // The read ends: a pipe is no record, it is kept aside, and the class starts afresh.
        const int writer = ::open(pipe.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(writer >= 0);
        const auto closeWriter = qScopeGuard([writer] { ::close(writer); });
        QCOMPARE(teacherA.waitConnected(VX::Test::scaledTimeout(10000)), int(RESULT_OK));
        QVERIFY2(m_service.waitForLog("kept aside as " + pipe + ".unreadable-"), m_service.log().right(3000).constData());
    }

    void recordWrittenOnAfterTornEnd_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<bool>("finishedFirst");
        QTest::newRow("ends whole") << QByteArray() << false;
        QTest::newRow("record head cut short") << QByteArray("\x00\x00\x01", 3) << false;
        QTest::newRow("record payload cut short") << QByteArray("\x00\x00\x01\x00\x00\x00\x00\x40\x0a", 9) << false;
        QTest::newRow("length out of bounds") << QByteArray("\x00\x00\x01\x00\x7f\xff\xff\xff", 8) << false;
        QTest::newRow("finished before") << QByteArray() << true;
    }

    // A file whose writer died, maybe in the middle of a record, is written on from its last whole
    // record, and the finished file is read whole with every record kept and the new one after.
    void recordWrittenOnAfterTornEnd()
    {
        QFETCH(QByteArray, tail);
        QFETCH(bool, finishedFirst);
        QTemporaryDir dir;
        const std::string path = QFile::encodeName(dir.filePath(QStringLiteral("c.rec.part"))).toStdString();
        ReplayHeader header;
        header.roomId = 7;
        header.startSecs = 1700000000;
        header.courseId = "c";
        {
            ReplayWriter writer;
            std::string why;
            QVERIFY(writer.open(path, header, &why));
            for (int i = 0; i < 3; ++i) {
                RoomEvent ink = RoomEvent::make(RoomEventKind::GraphData, 10001, 0, 1);
                ink.bytes = inkRecord(i);
                QVERIFY(writer.append(uint32_t(100 * i), ink));
            }
            if (finishedFirst) {
                QVERIFY(writer.finish(500));
            } else {
                // Left as a dying writer leaves it.
                std::FILE* raw = std::fopen(path.c_str(), "ab");
                QVERIFY(raw);
                QCOMPARE(std::fwrite(tail.constData(), 1, size_t(tail.size()), raw), size_t(tail.size()));
                std::fclose(raw);
            }
        }
        ReplayContent earlier;
        size_t wholeEnd = 0;
        std::string why;
        QVERIFY2(recoverReplayFile(path, &earlier, &wholeEnd, &why), why.c_str());
        QCOMPARE(int(earlier.records.size()), 3);
        ReplayWriter writer;
        QVERIFY2(writer.resume(path, earlier, wholeEnd, &why), why.c_str());
        RoomEvent after = RoomEvent::make(RoomEventKind::GraphData, 10001, 0, 1);
        after.bytes = inkRecord(9);
        QVERIFY(writer.append(700, after));
        QVERIFY(writer.finish(900));
        ReplayContent content;
        QVERIFY2(readReplayFile(path, &content, &why), why.c_str());
        QCOMPARE(int(content.records.size()), 4);
        QCOMPARE(content.records.back().event.bytes, inkRecord(9));
        QCOMPARE(content.records.back().timeMs, 700u);
        QCOMPARE(content.header.durationMs, 900u);
        QCOMPARE(content.header.startSecs, header.startSecs);
    }
};

VX_TEST_CORE_MAIN(TstLocalServiceRestart)
#include "tst_localservicerestart.moc"
