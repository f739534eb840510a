#include "base/appchannel.h"
#include "base/singleapplication.h"

#include "fakepushpeer.h"
#include "httpserver.h"
#include "keyringsession.h"
#include "endprogram.h"
#include "testenvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <memory>

using VX::Test::FakePushPeer;
using VX::Test::HttpScript;
using VX::Test::HttpServer;

namespace {

const int kStartTimeoutMs = 30000;
const int kExitTimeoutMs = 20000;

// What only a signed-in member needs; the program maps none of it before sign-in.
const QStringList kClassLibraries{
    QStringLiteral("libclassroomparts.so"), QStringLiteral("libQt5WebEngineCore.so"),
    QStringLiteral("libQt5Multimedia.so"), QStringLiteral("libQt5Qml.so"), QStringLiteral("libQt5Quick.so"),
};

// The libraries the process has mapped, by file name.
QStringList mappedLibraries(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const int slash = line.lastIndexOf('/');
        if (slash >= 0)
            names.append(QString::fromUtf8(line.mid(slash + 1)));
    }
    names.removeDuplicates();
    return names;
}

// The entries of the list that one of the mapped files starts with.
QStringList mappedOf(const QStringList& libraries, qint64 pid)
{
    const QStringList mapped = mappedLibraries(pid);
    QStringList found;
    for (const QString& library : libraries) {
        if (std::any_of(mapped.begin(), mapped.end(), [&](const QString& name) { return name.startsWith(library); }))
            found.append(library);
    }
    return found;
}

} // namespace

// Starts the real program with a private home and runtime folder, watches its log and talks
// to it over its single-instance channel.
class TestClassroomApp : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;
    QTemporaryDir m_root;
    QString m_program;
    QString m_dataHome;
    int m_run = 0;

    // A fresh data folder for one start, so that each start's log stands alone.
    void freshDataHome()
    {
        m_dataHome = m_root.path() + QStringLiteral("/data%1").arg(++m_run);
        QDir().mkpath(m_dataHome);
    }

    QString logFolder() const { return m_dataHome + QStringLiteral("/Tovrel/log"); }

    QStringList logFiles() const
    {
        return QDir(logFolder()).entryList({QStringLiteral("Classroom_*.txt")}, QDir::Files, QDir::Name);
    }

    QString logText() const
    {
        const QStringList files = logFiles();
        if (files.isEmpty())
            return QString();
        QFile file(logFolder() + QLatin1Char('/') + files.last());
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    std::unique_ptr<QProcess> start(const QStringList& arguments,
                                    const QProcessEnvironment& extra = QProcessEnvironment())
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dataHome);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("VX_SERVER_OVERRIDE"), m_server.authority());
        environment.insert(extra);
        process->setProcessEnvironment(environment);
        process->start(m_program, arguments);
        if (!process->waitForStarted(5000))
            return nullptr;
        return process;
    }

    // Asks the running client to quit and checks that it came down cleanly.
    void exitCleanly(QProcess* process)
    {
        QVERIFY(VX::AppChannel::SendAppMsg(QStringLiteral("classroom"), QStringLiteral("app_exit")));
        QVERIFY(process->waitForFinished(kExitTimeoutMs));
        const QString errors = QString::fromLocal8Bit(process->readAllStandardError());
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), 0);
        QVERIFY2(!errors.contains(QStringLiteral("QThread: Destroyed while thread")), qPrintable(errors));
        QVERIFY2(!errors.contains(QStringLiteral("QThread::wait")), qPrintable(errors));
        QVERIFY2(!errors.contains(QStringLiteral("Timers cannot be stopped from another thread")), qPrintable(errors));
        // The locale table's warnings go to the log, never to the terminal.
        for (const QString& warning : {QStringLiteral("invalid line: "), QStringLiteral("repeated value: "),
                                       QStringLiteral("repeated key: ")})
            QVERIFY2(!errors.contains(warning), qPrintable(errors));
    }

private slots:
    void initTestCase()
    {
        m_program = qEnvironmentVariable("VX_CLASSROOM_PROGRAM");
        QVERIFY2(QFileInfo(m_program).isExecutable(), qPrintable(m_program));
        QVERIFY(m_root.isValid());
        // The single-instance segment is keyed through the temp folder: keep it private, for
        // this process and the clients alike.
        const QString temp = m_root.path() + QStringLiteral("/tmp");
        QDir().mkpath(temp);
        qputenv("TMPDIR", QFile::encodeName(temp));
        QVERIFY(m_server.start());
    }

    // The clients' log uploader listens under this process's runtime folder, which they share.
    void cleanupTestCase() { QVERIFY(VX::Test::endLogUploader(QString())); }

    void init()
    {
        freshDataHome();
        m_server.clearRequests();
    }

    void startsLogsAndExits()
    {
        auto client = start({QStringLiteral("noCheckUpdate")});
        QVERIFY(client);
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("login window shown")), kStartTimeoutMs);

        QCOMPARE(logFiles().size(), 1);
        const QStringList lines = logText().split(QStringLiteral("\r\n"));
        QVERIFY(lines.size() > 3);
        // Routine facts of the start are info lines, never errors.
        QVERIFY2(lines.at(0).contains(QStringLiteral("[INFO]:")) && lines.at(0).contains(QStringLiteral("version:")),
                 qPrintable(lines.at(0)));
        QVERIFY2(lines.at(1).contains(QStringLiteral("CreateConnections")), qPrintable(lines.at(1)));
        const QString text = logText();
        QVERIFY(text.contains(QStringLiteral("[C:default font:font=QFont(")));
        QVERIFY(text.contains(QStringLiteral("repeated key: IDS_SCREEN_SHOT")));
        QVERIFY(text.contains(QStringLiteral("[C:adjuest default font:font=QFont(Microsoft YaHei")));
        QVERIFY(text.contains(QStringLiteral(
            "[C:(static_cast<QApplication *>(QCoreApplication::instance()))->arguments()=(")));
        // The front end only writes once its sink is attached, after the HTTP thread started.
        QVERIFY(!text.contains(QStringLiteral("start http thread")));
        QVERIFY(AppChannel_isRunning());

        // What the window does not need comes once it is on screen: the log uploader, the two
        // extra fonts, and the pinyin table loaded on a pool thread.
        QTRY_VERIFY_WITH_TIMEOUT(
            logText().contains(QStringLiteral("[C:init pinyin engine keys count:m_keyMap.size()=")), kStartTimeoutMs);
        const QString later = logText();
        const int shown = later.indexOf(QStringLiteral("login window shown"));
        QVERIFY(shown >= 0);
        QVERIFY(later.indexOf(QStringLiteral("[C:font_path=:/Qml/Gadgets/Race/Font/DIN-Bold.otf")) > shown);
        QVERIFY(later.indexOf(QStringLiteral("[C:init pinyin engine keys count")) > shown);
        // The log uploader too, started once for the run.
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("[C:Start log process:ret=true]")), kStartTimeoutMs);
        const QString withUploader = logText();
        QCOMPARE(withUploader.count(QStringLiteral("[C:Start log process:")), 1);
        QVERIFY(withUploader.indexOf(QStringLiteral("[C:Start log process:")) > shown);
        // Nor does it load the class parts and the engines they use before anyone signs in.
        const QStringList widgets{QStringLiteral("libQt5Widgets.so")};
        QCOMPARE(mappedOf(widgets, client->processId()), widgets);
        QCOMPARE(mappedOf(kClassLibraries, client->processId()), QStringList());
        // Nor libcurl before a request, nor libpulse before a sound device is asked for, nor the
        // keyring (QtKeychain over D-Bus) before a remembered password is.
        const QStringList late{QStringLiteral("libcurl.so"), QStringLiteral("libpulse.so"),
                               QStringLiteral("libpulse-simple.so"), QStringLiteral("libkeyringstore.so"),
                               QStringLiteral("libqt5keychain.so"), QStringLiteral("libQt5DBus.so"),
                               QStringLiteral("libdbus-1.so")};
        QCOMPARE(mappedOf(late, client->processId()), QStringList());

        exitCleanly(client.get());
        QVERIFY(!AppChannel_isRunning());
    }

    void updateCheckUnlessSkipped_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("checks");
        QTest::newRow("no key") << QStringList() << true;
        QTest::newRow("bare") << QStringList{QStringLiteral("noCheckUpdate")} << false;
        QTest::newRow("zero") << QStringList{QStringLiteral("noCheckUpdate=0")} << false;
        QTest::newRow("one") << QStringList{QStringLiteral("noCheckUpdate=1")} << false;
        QTest::newRow("among pairs") << QStringList{QStringLiteral("a=1&&noCheckUpdate=1")} << false;
        QTest::newRow("other case") << QStringList{QStringLiteral("nocheckupdate")} << true;
    }

    void updateCheckUnlessSkipped()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, checks);
        auto client = start(arguments);
        QVERIFY(client);
        // Without the key the window shows only after the check (failing here) has run.
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("login window shown")), kStartTimeoutMs);
        QCOMPARE(m_server.requestCount() > 0, checks);
        exitCleanly(client.get());
    }

    void secondStartGivesWay()
    {
        // This process holds the key: a start must hand over "app_show" and leave at once.
        VX::SingleApplication* first = VX::SingleApplication::createInstance(QStringLiteral("classroom"));
        QVERIFY(!first->isRunning());
        QSignalSpy messages(first, &VX::SingleApplication::messageAvailable);

        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dataHome);
        second.setProcessEnvironment(environment);
        second.start(m_program, QStringList());
        QVERIFY(second.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, kExitTimeoutMs);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("app_show"));
        QVERIFY(!QFileInfo::exists(logFolder()));
        VX::SingleApplication::destroyInstance();

        // Between two real clients: the second leaves, the first keeps its one log.
        auto client = start({QStringLiteral("noCheckUpdate")});
        QVERIFY(client);
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("login window shown")), kStartTimeoutMs);
        auto again = start({QStringLiteral("noCheckUpdate")});
        QVERIFY(again);
        QVERIFY(again->waitForFinished(kExitTimeoutMs));
        QCOMPARE(again->exitCode(), 0);
        QCOMPARE(logFiles().size(), 1);
        QCOMPARE(client->state(), QProcess::Running);
        exitCleanly(client.get());
    }

    // A remembered login signs in by itself: the main window opens and signs in on the push
    // channel; quitting signs out there and ends cleanly.
    void signsInToTheMainWindowAndExits()
    {
        if (!VX::Test::KeyringSession::available())
            QSKIP("no session bus or keyring programs");
        VX::Test::KeyringSession keyring;
        QVERIFY(keyring.start());
        FakePushPeer peer;
        QVERIFY(peer.listen());
        const QByteArray phone = "13800138000";
        m_server.setReply("/user/auth/login",
                          HttpScript::text(200, "{\"code\":0,\"msg\":\"ok\",\"uid\":4000000001,\"phoneno\":\"" + phone
                                                    + "\",\"token\":\"tk-app\",\"nick_name\":\"Ann\"}"));
        m_server.setReply("/user/auth/keepalive", HttpScript::text(200, "{\"code\":0}"));
        // The login as an older version remembered it; the keyring takes it over at start.
        QDir().mkpath(m_dataHome + QStringLiteral("/Tovrel"));
        QFile settings(m_dataHome + QStringLiteral("/Tovrel/userdata.ini"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[user_info]\naccount=" + phone + "\npwd="
                       + QCryptographicHash::hash("abc12345", QCryptographicHash::Md5).toHex() + "\nflag=2\n");
        settings.close();

        QProcessEnvironment extra;
        extra.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.busAddress());
        extra.insert(QStringLiteral("VX_PUSH_OVERRIDE"), QStringLiteral("127.0.0.1:%1").arg(peer.port()));
        auto client = start({QStringLiteral("noCheckUpdate")}, extra);
        QVERIFY(client);
        const auto signedIn = [this] {
            const auto requests = m_server.requests();
            return std::any_of(requests.begin(), requests.end(),
                               [](const VX::Test::RecordedRequest& r) { return r.path == "/user/auth/login"; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(signedIn(), kStartTimeoutMs);
        // The main window is up: it logged the renderer and signed in on the push channel.
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("Global Renderer: ")), kStartTimeoutMs);
        // It came with the class parts, loaded now.
        QCOMPARE(mappedOf(kClassLibraries, client->processId()), kClassLibraries);
        QTRY_VERIFY_WITH_TIMEOUT(peer.countOf(100) == 1, kStartTimeoutMs);
        QVERIFY(peer.receivedOf(100).first().body.contains("tk-app"));

        exitCleanly(client.get());
        // The main window went before the services: the user was signed out on the push channel.
        QVERIFY(logText().contains(QStringLiteral("signed out")));
        QTRY_COMPARE(peer.countOf(103), 1);
    }

private:
    static bool AppChannel_isRunning() { return VX::AppChannel::IsRunning(QStringLiteral("classroom")); }
};

VX_TEST_CORE_MAIN(TestClassroomApp)
#include "tst_classroomapp.moc"
