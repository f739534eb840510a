// The user of this machine renamed an account and ended the demo class once in the local
// service of scripts/run.sh, which keeps both in its default data folder. A service a test
// starts must see neither.
#include "localservicefixture.h"
#include "mediaserviceprocess.h"
#include "testenvironment.h"

#include <QDir>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using VX::Test::LocalServiceProcess;
using VX::Test::MediaServiceProcess;
using VX::Test::passwordOf;

namespace {

const QString kLiveCourse = QStringLiteral("demo-live-maths");
const QString kTeacherPhone = QStringLiteral("13800000001");
const QString kStudentPhone = QStringLiteral("13800000011");
const QString kUsersName = QStringLiteral("阿明");

QString demoNameOf(const QString& phone)
{
    return LocalServiceProcess::demoAccount(phone).value(QLatin1String("nick_name")).toString();
}

quint32 liveRoom()
{
    for (const QJsonValue& course : LocalServiceProcess::demoData().value(QLatin1String("courses")).toArray()) {
        if (course.toObject().value(QLatin1String("course_id")).toString() == kLiveCourse)
            return quint32(course.toObject().value(QLatin1String("room_id")).toDouble());
    }
    return 0;
}

// What a service of either fixture answers: the student's name as the teacher is told it, and
// the student's room-connect answer for the live class.
template <typename Service>
QString nameGivenOut(Service& service)
{
    const auto teacher = service.signIn(kTeacherPhone, passwordOf(kTeacherPhone));
    const auto student = service.signIn(kStudentPhone, passwordOf(kStudentPhone));
    const QJsonObject infos = service.post(QStringLiteral("/user/user_info"),
                                           {{QStringLiteral("uids"), QJsonArray {double(student.uid)}}}, &teacher);
    return infos.value(QLatin1String("infos")).toArray().first().toObject().value(QLatin1String("nick_name")).toString();
}

QJsonObject roomAnswer(LocalServiceProcess& service)
{
    const VX::Test::SignedIn student = service.signIn(kStudentPhone, passwordOf(kStudentPhone));
    return service.post(QStringLiteral("/rtc/room/connect"),
                        {{QStringLiteral("uid"), double(student.uid)}, {QStringLiteral("roomid"), double(liveRoom())},
                         {QStringLiteral("data"), QStringLiteral("{}")}},
                        &student);
}

QJsonObject roomAnswer(MediaServiceProcess& service)
{
    return service.roomConnect(service.signIn(kStudentPhone, passwordOf(kStudentPhone)), liveRoom());
}

} // namespace

class TestServiceDataFolder : public QObject {
    Q_OBJECT

    // Where the service keeps its data when not told otherwise, for the user running the suite.
    QString m_userDataFolder;

    template <typename Service>
    void checkAfresh(Service& service)
    {
        QCOMPARE(nameGivenOut(service), demoNameOf(kStudentPhone));
        const QJsonObject answer = roomAnswer(service);
        QVERIFY2(answer.value(QLatin1String("code")).toInt(-1) == 0,
                 QJsonDocument(answer).toJson(QJsonDocument::Compact).constData());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(liveRoom() != 0);
        QVERIFY(!demoNameOf(kStudentPhone).isEmpty());
        m_userDataFolder = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("localservice"));
        LocalServiceProcess users;
        QVERIFY(users.start({QStringLiteral("--data-folder"), m_userDataFolder}));
        const VX::Test::SignedIn student = users.signIn(kStudentPhone, passwordOf(kStudentPhone));
        QCOMPARE(users.post(QStringLiteral("/user/nickname"), {{QStringLiteral("nick_name"), kUsersName}}, &student)
                     .value(QLatin1String("code"))
                     .toInt(-1),
                 0);
        const VX::Test::SignedIn teacher = users.signIn(kTeacherPhone, passwordOf(kTeacherPhone));
        QCOMPARE(users.post(QStringLiteral("/localservice/class_over"), {{QStringLiteral("course_id"), kLiveCourse}},
                            &teacher)
                     .value(QLatin1String("code"))
                     .toInt(-1),
                 0);
        users.stop();
        // The user's service, started again, gives the user's name: it is in that folder.
        QVERIFY(users.start({QStringLiteral("--data-folder"), m_userDataFolder}));
        QCOMPARE(nameGivenOut(users), kUsersName);
    }

    void aTestsServiceStartsAfresh_data()
    {
        QTest::addColumn<bool>("mediaFixture");
        QTest::newRow("class fixture") << false;
        QTest::newRow("media fixture") << true;
    }

    void aTestsServiceStartsAfresh()
    {
        QFETCH(bool, mediaFixture);
        if (mediaFixture) {
            MediaServiceProcess service;
            QVERIFY(service.start({QStringLiteral("--media-interface"), QStringLiteral("off")}));
            checkAfresh(service);
        } else {
            LocalServiceProcess service;
            QVERIFY(service.start());
            checkAfresh(service);
        }
    }

    // A test that restarts its service on the same data names its folder, and finds its data
    // again; the next start that names none begins afresh.
    void aNamedFolderOutlivesARestart()
    {
        QTemporaryDir data;
        QVERIFY(data.isValid());
        const QStringList named {QStringLiteral("--data-folder"), data.path()};
        LocalServiceProcess service;
        QVERIFY(service.start(named));
        const VX::Test::SignedIn student = service.signIn(kStudentPhone, passwordOf(kStudentPhone));
        QCOMPARE(service.post(QStringLiteral("/user/nickname"), {{QStringLiteral("nick_name"), kUsersName}}, &student)
                     .value(QLatin1String("code"))
                     .toInt(-1),
                 0);
        service.stop();
        QVERIFY(service.start(named));
        QCOMPARE(nameGivenOut(service), kUsersName);
        service.stop();
        QVERIFY(service.start());
        checkAfresh(service);
    }
};

VX_TEST_CORE_MAIN(TestServiceDataFolder)
#include "tst_servicedatafolder.moc"
