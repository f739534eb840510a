// The log uploader program against the local service: one instance at a time,
// "app_exit" ends it, and the files the client queued reach the service without
// a signed-in user, after which their rows go and the program ends. It writes to its own log
// file, never to the terminal; a later client's uploader takes over from one an earlier
// client left, so a later client is never served with the earlier one's addresses.

#include "testpaths.h"
#include "installationfixture.h"
#include "localservicefixture.h"
#include "testenvironment.h"

#include "base/appchannel.h"
#include "base/constants.h"
#include "base/loguploadrecord.h"

#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

using VX::LogUploadRecord;
using VX::Test::LocalServiceProcess;

namespace {

const QString kPhone = QStringLiteral("13800000011");

// Contents of every file below a folder, in any order.
QByteArrayList contentsBelow(const QString& folder)
{
    QByteArrayList contents;
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        contents << VX::Test::readFile(files.next());
    return contents;
}

} // namespace

class TstLogCourierProgram : public QObject {
    Q_OBJECT

private:
    LocalServiceProcess m_service;
    QTemporaryDir m_uploads;
    // The programs' temporary folder: their single-instance segments are named by files there,
    // apart from those of uploaders that other tests started.
    QTemporaryDir m_tmp;
    QString m_logFolder;

    QString courierLogPath() const
    {
        return QFileInfo(m_logFolder).absolutePath() + QStringLiteral("/log_uploader/logcourier.txt");
    }

    // The program as the client starts it: no arguments, the client's environment.
    std::unique_ptr<QProcess> startCourier(const QString& serverAuthority = QString())
    {
        auto courier = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VX_SERVER_OVERRIDE"),
                   serverAuthority.isEmpty() ? m_service.httpAuthority() : serverAuthority);
        env.insert(QStringLiteral("TMPDIR"), m_tmp.path());
        courier->setProcessEnvironment(env);
        courier->start(VX::Test::built(VX_LOGCOURIER), QStringList());
        return courier;
    }

    static bool endedWithZero(QProcess& process, int timeoutMs)
    {
        return process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

    static void stopCourier(QProcess& courier)
    {
        if (courier.state() == QProcess::NotRunning)
            return;
        courier.kill();
        courier.waitForFinished(5000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_uploads.isValid() && m_tmp.isValid());
        QVERIFY(m_service.start({QStringLiteral("--upload-dir"), m_uploads.path()}));
        // This process plays the client: its data folder is the uploader's.
        QStandardPaths::setTestModeEnabled(false);
        QCoreApplication::setApplicationName(QStringLiteral("Tovrel"));
        m_logFolder = QFileInfo(LogUploadRecord::DatabasePath()).absolutePath();
        QVERIFY(m_logFolder.startsWith(QFile::decodeName(qgetenv("XDG_DATA_HOME"))));
        QVERIFY(QDir().mkpath(m_logFolder));
    }

    void cleanupTestCase() { m_service.stop(); }

    void secondInstanceLeavesAndAppExitEnds()
    {
        // A running client keeps the uploader waiting even with nothing to send.
        VX::Test::RunningClient client;
        QVERIFY(client.start());
        auto first = startCourier();
        QVERIFY(first->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(VX::AppChannel::IsRunning(VX::LogUploaderInstanceKey), 10000);

        auto second = startCourier();
        QVERIFY(endedWithZero(*second, 10000));
        QCOMPARE(first->state(), QProcess::Running);

        QVERIFY(VX::AppChannel::SendAppMsg(VX::LogUploaderInstanceKey, VX::AppExitMessage));
        const bool ended = endedWithZero(*first, 10000);
        stopCourier(*first);
        QVERIFY(ended);
    }

    void queuedLogsReachTheService()
    {
        const QByteArray copy = "log copy made for an upload\r\n";
        const QByteArray log = "log of an earlier run\r\n";
        const QString copyPath = m_logFolder + QStringLiteral("/classroom_20240501_120000_u.txt");
        const QString logPath = m_logFolder + QStringLiteral("/classroom_20240430_090000.txt");
        QVERIFY(VX::Test::writeFile(copyPath, copy));
        QVERIFY(VX::Test::writeFile(logPath, log));
        {
            LogUploadRecord store;
            QVERIFY(store.Init());
            store.SetUserInfo(10011, kPhone, QStringLiteral("Student"));
            for (const QString& path : {copyPath, logPath}) {
                QVERIFY(store.AddLogFile(path, LogUploadRecord::LogTypeText, LogUploadRecord::FlagReady,
                                         LogUploadRecord::FileNameFromPath(path)));
            }
            store.Close();
        }

        // No client runs: everything is sent, then the program ends by itself.
        QFile::remove(courierLogPath());
        auto courier = startCourier();
        const bool ended = endedWithZero(*courier, 30000);
        const QByteArray printed = courier->readAllStandardError() + courier->readAllStandardOutput();
        stopCourier(*courier);
        const QByteArray said = VX::Test::readFile(courierLogPath());
        QVERIFY2(ended, said.constData());
        // Its lines are in its own file; the terminal it was started from gets none.
        QVERIFY2(printed.isEmpty(), printed.constData());
        QVERIFY2(said.contains("X-Key-Filekey:classroom_20240501_120000_u.txt"), said.constData());

        QByteArrayList stored = contentsBelow(m_uploads.path() + QStringLiteral("/logs"));
        std::sort(stored.begin(), stored.end());
        QCOMPARE(stored, (QByteArrayList{copy, log}));
        QVERIFY(m_service.waitForLog("log upload of classroom_20240501_120000_u.txt stored"));
        QVERIFY(m_service.waitForLog("log upload of classroom_20240430_090000.txt stored"));
        // The copy goes, the log stays for the client's own ageing.
        QVERIFY(!QFile::exists(copyPath));
        QCOMPARE(VX::Test::readFile(logPath), log);
        LogUploadRecord store;
        QVERIFY(store.Init());
        QVector<LogUploadRecord::UploadRecord> rows;
        QVERIFY(store.GetRecord(rows));
        QVERIFY(rows.isEmpty());
        store.Close();
        // Files and results only, never a header value.
        QVERIFY(!said.contains(kPhone.toLatin1()));
    }

    void helpPrintsUsage_data()
    {
        QTest::addColumn<QString>("option");
        QTest::newRow("long") << QStringLiteral("--help");
        QTest::newRow("short") << QStringLiteral("-h");
    }

    void helpPrintsUsage()
    {
        QFETCH(QString, option);
        QProcess courier;
        courier.start(VX::Test::built(VX_LOGCOURIER), {option});
        QVERIFY(endedWithZero(courier, 10000));
        const QByteArray usage = courier.readAllStandardOutput();
        QVERIFY2(usage.startsWith("Usage: logcourier"), usage.constData());
        QVERIFY(usage.contains("--help"));
        // It starts nothing and holds no key.
        QVERIFY(!VX::AppChannel::IsRunning(VX::LogUploaderInstanceKey));
    }

    // An uploader left by a client that ended (here it cannot reach its old service) never
    // serves the next client: that client's uploader takes over, with that client's address.
    void laterClientsUploaderTakesOver()
    {
        const QByteArray log = "log of the later client\r\n";
        const QString logPath = m_logFolder + QStringLiteral("/classroom_20240502_080000_u.txt");
        QVERIFY(VX::Test::writeFile(logPath, log));
        {
            LogUploadRecord store;
            QVERIFY(store.Init());
            store.SetUserInfo(10011, kPhone, QStringLiteral("Student"));
            QVERIFY(store.AddLogFile(logPath, LogUploadRecord::LogTypeText, LogUploadRecord::FlagReady,
                                     LogUploadRecord::FileNameFromPath(logPath)));
            store.Close();
        }
        QProcess earlierClient;
        earlierClient.start(VX::Test::built(VX_PROCESS_HELPER), {QStringLiteral("single-owner"), VX::ClientProcessName});
        QVERIFY(earlierClient.waitForReadyRead(10000));
        // Its service has gone: nothing answers on that port.
        auto stale = startCourier(QStringLiteral("127.0.0.1:1"));
        QVERIFY(stale->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(VX::AppChannel::IsRunning(VX::LogUploaderInstanceKey), 10000);

        QVERIFY(VX::AppChannel::SendAppMsg(VX::ClientProcessName, VX::AppExitMessage));
        QVERIFY(earlierClient.waitForFinished(VX::Test::scaledTimeout(10000)));
        QProcess laterClient;
        laterClient.start(VX::Test::built(VX_PROCESS_HELPER), {QStringLiteral("single-owner"), VX::ClientProcessName});
        QVERIFY(laterClient.waitForReadyRead(10000));
        auto fresh = startCourier();
        QVERIFY(fresh->waitForStarted(10000));

        const bool staleEnded = endedWithZero(*stale, 70000);
        stopCourier(*stale);
        QVERIFY(staleEnded);
        QVERIFY(m_service.waitForLog("log upload of classroom_20240502_080000_u.txt stored", 1, 20000));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(logPath), 10000);
        // It serves the later client while that one runs, and ends after it.
        QCOMPARE(fresh->state(), QProcess::Running);
        QVERIFY(VX::AppChannel::SendAppMsg(VX::ClientProcessName, VX::AppExitMessage));
        QVERIFY(laterClient.waitForFinished(VX::Test::scaledTimeout(10000)));
        const bool freshEnded = endedWithZero(*fresh, 20000);
        stopCourier(*fresh);
        QVERIFY(freshEnded);
    }
};

VX_TEST_MAIN(TstLogCourierProgram)
#include "tst_logcourierprogram.moc"
