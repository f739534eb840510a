// The demo accounts' names against the client's own name rule, a changed name kept in the
// service's data folder across restarts, and the one name a changed account has in class:
// in the room (tiles, chat, member list) as in the course's roster.

#include "clientfixture.h"
#include "localservicefixture.h"
#include "testenvironment.h"

#include "kevrin/model/course/iclassroomlauncher.h"
#include "kevrin/plogin/loginhttphelper.h"
#include "kevrin/plogin/nicknamevalidator.h"
#include "kevrin/settings/userconfig.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrl>

using namespace VX;
using VX::Test::LocalServiceProcess;
using VX::Test::RoomClient;
using VX::Test::SignedIn;
using VX::Test::passwordOf;
using VX::Test::uidOf;

namespace {

const QString kTeacherPhone = QStringLiteral("13800000001");
// A student of the live course.
const QString kStudentPhone = QStringLiteral("13800000013");
const QString kLiveCourse = QStringLiteral("demo-live-maths");

QString demoNameOf(const QString& phone)
{
    return LocalServiceProcess::demoAccount(phone).value(QLatin1String("nick_name")).toString();
}

QString portOf(const QString& authority) { return authority.section(QLatin1Char(':'), -1); }

} // namespace

class TstLocalServiceNames : public QObject {
    Q_OBJECT

private:
    LocalServiceProcess m_service;
    QTemporaryDir m_data;
    // The ports of the first start: later starts take them again, so the client keeps its address.
    QStringList m_ports;

    bool startService(const QString& dataFolder)
    {
        m_service.stop();
        if (!m_service.start(QStringList{QStringLiteral("--data-folder"), dataFolder} + m_ports))
            return false;
        if (m_ports.isEmpty()) {
            m_ports = QStringList{QStringLiteral("--http-port"), portOf(m_service.httpAuthority()),
                                  QStringLiteral("--push-port"), portOf(m_service.pushAuthority()),
                                  QStringLiteral("--room-port"), portOf(m_service.roomAuthority())};
        }
        return true;
    }

    // The client's own password sign-in.
    LoginResponse passwordLogin(const QString& phone)
    {
        LoginHttpHelper helper;
        LoginResponse answer;
        bool done = false;
        connect(&helper, &LoginHttpHelper::signal_loginResponse, this, [&](const LoginResponse& r) {
            answer = r;
            done = true;
        });
        helper.Login(LoginData(phone, passwordOf(phone), false));
        [&] { QTRY_VERIFY_WITH_TIMEOUT(done, 10000); }();
        return answer;
    }

    int rename(const QString& phone, const QString& name)
    {
        const SignedIn user = m_service.signIn(phone, passwordOf(phone));
        return m_service.post(QStringLiteral("/user/nickname"), {{QStringLiteral("nick_name"), name}}, &user)
            .value(QLatin1String("code"))
            .toInt(-1);
    }

    // The name the service gives out for an account, as others ask for it.
    QString nameGivenOut(const QString& phone)
    {
        const SignedIn teacher = m_service.signIn(kTeacherPhone, passwordOf(kTeacherPhone));
        const QJsonObject infos = m_service.post(QStringLiteral("/user/user_info"),
                                                 {{QStringLiteral("uids"), QJsonArray{double(uidOf(phone))}}}, &teacher);
        return infos.value(QLatin1String("infos")).toArray().first().toObject().value(QLatin1String("nick_name")).toString();
    }

    static quint32 liveRoomId()
    {
        for (const QJsonValue& c : LocalServiceProcess::demoData().value(QLatin1String("courses")).toArray()) {
            if (c.toObject().value(QLatin1String("course_id")).toString() == kLiveCourse)
                return quint32(c.toObject().value(QLatin1String("room_id")).toDouble());
        }
        return 0;
    }

    static bool writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        QVERIFY(startService(m_data.path()));
        VX::Test::startClientAgainst(m_service.httpAuthority(), m_service.pushAuthority());
    }

    void cleanupTestCase()
    {
        UserConfig::DestroyInstance();
        VX::Test::stopClient();
        m_service.stop();
    }

    // Signed in through the client, every demo account has a name its rule takes: no prompt
    // asks for one after sign-in or before a class.
    void demoNamesPassTheRule_data()
    {
        QTest::addColumn<QString>("phone");
        const QJsonArray accounts = LocalServiceProcess::demoData().value(QLatin1String("accounts")).toArray();
        QVERIFY(!accounts.isEmpty());
        for (const QJsonValue& account : accounts) {
            const QString phone = account.toObject().value(QLatin1String("phone")).toString();
            QTest::newRow(qPrintable(phone)) << phone;
        }
    }

    void demoNamesPassTheRule()
    {
        QFETCH(QString, phone);
        const LoginResponse answer = passwordLogin(phone);
        QCOMPARE(answer.code, 0);
        QCOMPARE(answer.nick_name, demoNameOf(phone));
        QVERIFY2(NickNameValidator::isValidNickName(answer.nick_name, false), qPrintable(answer.nick_name));
        UserConfig::DestroyInstance();
        QVERIFY(UserConfig::InitFromLogin(answer));
        QVERIFY(IClassroomLauncher::checkNickName());
    }

    // A changed name is written to the data folder and given out again after a restart; a
    // service with another folder starts from the demo names.
    void changedNameKeptAcrossRestarts()
    {
        const QString changed = QStringLiteral("刚刚");
        QCOMPARE(rename(kStudentPhone, changed), 0);
        QVERIFY(QFile::exists(QDir(m_data.path()).filePath(QStringLiteral("nicknames.json"))));

        QVERIFY(startService(m_data.path()));
        QCOMPARE(passwordLogin(kStudentPhone).nick_name, changed);
        QCOMPARE(nameGivenOut(kStudentPhone), changed);
        // Others keep theirs.
        QCOMPARE(nameGivenOut(kTeacherPhone), demoNameOf(kTeacherPhone));

        QTemporaryDir other;
        QVERIFY(startService(other.path()));
        QCOMPARE(nameGivenOut(kStudentPhone), demoNameOf(kStudentPhone));

        // Back to the first folder, where the change stands, and back to the demo name.
        QVERIFY(startService(m_data.path()));
        QCOMPARE(nameGivenOut(kStudentPhone), changed);
        QCOMPARE(rename(kStudentPhone, demoNameOf(kStudentPhone)), 0);
        QVERIFY(startService(m_data.path()));
        QCOMPARE(nameGivenOut(kStudentPhone), demoNameOf(kStudentPhone));
    }

    // What the folder holds is checked: a file that is not a names file leaves the demo names
    // (with a warning, the service starts), and only demo accounts with acceptable names count.
    void keptNamesAreChecked_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("studentName");
        QTest::addColumn<bool>("warned");
        QTest::newRow("not JSON") << QByteArray("\x01\x02 not json") << demoNameOf(kStudentPhone) << true;
        QTest::newRow("no names") << QByteArray(R"({"names": {"3000000001": "刚刚"}})") << demoNameOf(kStudentPhone)
                                  << true;
        QTest::newRow("kept") << QByteArray(R"({"nick_names": {"3000000001": "刚刚"}})") << QStringLiteral("刚刚")
                              << false;
        QTest::newRow("blank name") << QByteArray(R"({"nick_names": {"3000000001": "  "}})")
                                    << demoNameOf(kStudentPhone) << false;
        QTest::newRow("control character") << QByteArray(R"({"nick_names": {"3000000001": "a\nb"}})")
                                           << demoNameOf(kStudentPhone) << false;
        QTest::newRow("not a number") << QByteArray(R"({"nick_names": {"3000000001": 7}})")
                                      << demoNameOf(kStudentPhone) << false;
    }

    void keptNamesAreChecked()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, studentName);
        QFETCH(bool, warned);
        QTemporaryDir folder;
        // A uid that is no demo account is left out whatever the rest holds.
        QByteArray bytes = file;
        bytes.replace(R"({"3000000001")", R"({"99": "Nobody", "3000000001")");
        QVERIFY(writeFile(folder.filePath(QStringLiteral("nicknames.json")), bytes));
        // The log runs on across restarts. A file that is no names file is kept aside.
        const int warningsBefore = m_service.log().count("nicknames.json not read");
        QVERIFY(startService(folder.path()));
        QCOMPARE(nameGivenOut(kStudentPhone), studentName);
        QCOMPARE(nameGivenOut(kTeacherPhone), demoNameOf(kTeacherPhone));
        QCOMPARE(m_service.log().count("nicknames.json not read") - warningsBefore, warned ? 1 : 0);
        QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("nicknames.json.unreadable-*")}, QDir::Files).size(),
                 warned ? 1 : 0);
        QVERIFY(startService(m_data.path()));
    }

    // After a change the room knows the member by the new name, as the roster does.
    void changedNameUsedInClass()
    {
        const QString changed = QStringLiteral("刚刚");
        QCOMPARE(rename(kStudentPhone, changed), 0);
        const quint32 roomId = liveRoomId();
        QVERIFY(roomId != 0);
        const SignedIn teacher = m_service.signIn(kTeacherPhone, passwordOf(kTeacherPhone));
        const SignedIn student = m_service.signIn(kStudentPhone, passwordOf(kStudentPhone));
        RoomClient teacherRoom;
        RoomClient studentRoom;
        QCOMPARE(teacherRoom.enter(teacher.uid, roomId, m_service.roomConnection(teacher, roomId)),
                 int(OrvixSdk::RESULT_OK));
        QCOMPARE(teacherRoom.waitConnected(), int(OrvixSdk::RESULT_OK));
        QCOMPARE(studentRoom.enter(student.uid, roomId, m_service.roomConnection(student, roomId)),
                 int(OrvixSdk::RESULT_OK));
        QCOMPARE(studentRoom.waitConnected(), int(OrvixSdk::RESULT_OK));

        // The others' tiles, chat and member list take the room's record of the member.
        QVERIFY(teacherRoom.waitForEvent([&](const OrvixSdk::RoomEvent& event) {
            return event.kind == OrvixSdk::RoomEventKind::AddUser && event.user.uid == student.uid;
        }));
        for (const OrvixSdk::RoomEvent& event : teacherRoom.received(OrvixSdk::RoomEventKind::AddUser)) {
            if (event.user.uid == student.uid)
                QCOMPARE(QString::fromStdString(event.user.nick_name), changed);
        }
        OrvixSdk::UserInfo self;
        QCOMPARE(studentRoom.transport().memberInfo(student.uid, &self), int(OrvixSdk::RESULT_OK));
        QCOMPARE(QString::fromStdString(self.nick_name), changed);
        // The roster of the course.
        const QJsonObject members =
            m_service.post(QStringLiteral("/course/members"), {{QStringLiteral("course_id"), kLiveCourse}}, &teacher);
        QString listed;
        for (const QJsonValue& member : members.value(QLatin1String("members")).toArray()) {
            if (quint32(member.toObject().value(QLatin1String("uid")).toDouble()) == student.uid)
                listed = member.toObject().value(QLatin1String("name")).toString();
        }
        QCOMPARE(listed, changed);

        QCOMPARE(rename(kStudentPhone, demoNameOf(kStudentPhone)), 0);
    }

    // The course roster shows the device the member's client reported on its room connect; a
    // report that is not a short, printable description leaves the roster as it was.
    void rosterShowsReportedDevice_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("taken");
        const QString linux = QStringLiteral(
            R"({"brand":"Dell","model":"OptiPlex 7090","ver":"1.5.0.11","client_type":1,"net_type":6,"sys_type":10,"sys_ver":"Debian GNU/Linux 12"})");
        QTest::newRow("reported") << linux << true;
        QTest::newRow("empty object") << QStringLiteral("{}") << false;
        QTest::newRow("not json") << QStringLiteral("brand=Acer") << false;
        QTest::newRow("text too long")
            << QStringLiteral(R"({"brand":"%1","sys_ver":"x"})").arg(QString(65, QLatin1Char('A'))) << false;
        QTest::newRow("control character") << QStringLiteral(R"({"brand":"Ac
er","sys_ver":"x"})") << false;
        QTest::newRow("number for text") << QStringLiteral(R"({"brand":5,"sys_ver":"x"})") << false;
    }

    void rosterShowsReportedDevice()
    {
        QFETCH(QString, data);
        QFETCH(bool, taken);
        const quint32 roomId = liveRoomId();
        QVERIFY(roomId != 0);
        const SignedIn teacher = m_service.signIn(kTeacherPhone, passwordOf(kTeacherPhone));
        const SignedIn student = m_service.signIn(kStudentPhone, passwordOf(kStudentPhone));
        auto listed = [&] {
            const QJsonObject members = m_service.post(QStringLiteral("/course/members"),
                                                       {{QStringLiteral("course_id"), kLiveCourse}}, &teacher);
            for (const QJsonValue& member : members.value(QLatin1String("members")).toArray()) {
                if (quint32(member.toObject().value(QLatin1String("uid")).toDouble()) == student.uid)
                    return member.toObject().value(QLatin1String("device_info")).toObject();
            }
            return QJsonObject{{QStringLiteral("missing"), true}};
        };
        const QJsonObject before = listed();
        QVERIFY(!before.contains(QLatin1String("missing")));
        const QJsonObject answer = m_service.post(QStringLiteral("/rtc/room/connect"),
                                                  {{QStringLiteral("uid"), double(student.uid)},
                                                   {QStringLiteral("roomid"), double(roomId)},
                                                   {QStringLiteral("data"), data}},
                                                  &student);
        QCOMPARE(answer.value(QLatin1String("code")).toInt(-1), 0);
        const QJsonObject after = listed();
        if (taken) {
            QCOMPARE(after.value(QLatin1String("brand")).toString(), QStringLiteral("Dell"));
            QCOMPARE(after.value(QLatin1String("model")).toString(), QStringLiteral("OptiPlex 7090"));
            QCOMPARE(after.value(QLatin1String("ver")).toString(), QStringLiteral("1.5.0.11"));
            QCOMPARE(after.value(QLatin1String("sys_ver")).toString(), QStringLiteral("Debian GNU/Linux 12"));
            QCOMPARE(after.value(QLatin1String("sys_type")).toInt(), 10);
            QCOMPARE(after.value(QLatin1String("net_type")).toInt(), 6);
            QCOMPARE(after.value(QLatin1String("client_type")).toInt(), 1);
        } else {
            QCOMPARE(after, before);
        }
    }

    // A class that is over stays over across restarts with the same data folder; a service
    // with another folder knows nothing of it. (Last: it ends the live class.)
    void classOverKeptAcrossRestarts()
    {
        const quint32 roomId = liveRoomId();
        QVERIFY(roomId != 0);
        const auto connect = [&] {
            const SignedIn student = m_service.signIn(kStudentPhone, passwordOf(kStudentPhone));
            return m_service.roomConnection(student, roomId);
        };
        QVERIFY(!connect().isEmpty());
        const SignedIn teacher = m_service.signIn(kTeacherPhone, passwordOf(kTeacherPhone));
        QCOMPARE(m_service.post(QStringLiteral("/localservice/class_over"), {{QStringLiteral("course_id"), kLiveCourse}},
                                &teacher).value(QLatin1String("code")).toInt(-1), 0);
        QVERIFY(connect().isEmpty());

        QVERIFY(startService(m_data.path()));
        QVERIFY(connect().isEmpty());
        QTemporaryDir other;
        QVERIFY(startService(other.path()));
        QVERIFY(!connect().isEmpty());

        // A file that is no list of ended classes is kept aside, with a warning.
        QVERIFY(writeFile(other.filePath(QStringLiteral("closedrooms")), QByteArray("12\nnot a room\n")));
        const int warningsBefore = m_service.log().count("warning: ended classes in");
        QVERIFY(startService(other.path()));
        QCOMPARE(m_service.log().count("warning: ended classes in") - warningsBefore, 1);
        QVERIFY(!connect().isEmpty());
    }
};

VX_TEST_MAIN(TstLocalServiceNames)
#include "tst_localservicenames.moc"
