/*
 * Runs real uploads against a scripted local HTTP server and checks what FileSystemUploader sends,
 * reports and logs. A test signs a user in, fetches the shared uploader, scripts the server's
 * answers, starts an upload and lets the event loop run until the expected progress value arrives.
 * The uploader, the user config and the server table are process-wide, so cleanup puts them back
 * after each test. Log lines land in a global list that the tests search by substring, and
 * progress reports are collected in m_progress under the local path of the file.
 */
#include "kevrin/filesystem/upload/filesystemuploader.h"

#include "base/logfront.h"
#include "base/serverurltable.h"
#include "kevrin/settings/userconfig.h"

#include "httpserver.h"
#include "testenvironment.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using VX::FileSystemUploader;
using VX::UploadFileInfoItem;
using VX::Test::HttpScript;
using VX::Test::HttpServer;

namespace {

// Guards g_logLines. captureLog appends and logged searches under it, so a line written by another
// thread cannot change the list in the middle of a search.
QMutex g_logMutex;
QStringList g_logLines;

void captureLog(int, const char* line)
{
    QMutexLocker locker(&g_logMutex);
    g_logLines << QString::fromUtf8(line);
}

// Matches a substring in any line captured since the last cleanup, so a hit proves the line was
// written at some point in the test, not that it was the latest one.
bool logged(const QString& part)
{
    QMutexLocker locker(&g_logMutex);
    for (const QString& line : qAsConst(g_logLines)) {
        if (line.contains(part))
            return true;
    }
    return false;
}

QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

} // namespace

class TestFileSystemUploader : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;
    QTemporaryDir m_files;
    QList<QPair<QString, int>> m_progress;
    bool m_offGuiThread = false;

    // Writes the file and fills md5 and size from the same bytes, so the item agrees with what is
    // on disk. The QFile closes when the function returns, which flushes the content before an
    // upload can read it.
    UploadFileInfoItem makeItem(const QString& name, const QByteArray& content, const QString& netPath)
    {
        UploadFileInfoItem item(m_files.path() + QLatin1Char('/') + name, netPath);
        QFile file(item.localPath());
        file.open(QIODevice::WriteOnly);
        file.write(content);
        item.md5 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
        item.size = content.size();
        return item;
    }

    // Scripts the four answers of a successful upload. "exists": false makes the file's bytes
    // travel, and fetch_meta repeats the item's own size and md5 so the final check matches. Call
    // it after makeItem has filled those two fields.
    void scriptServer(const UploadFileInfoItem& item)
    {
        m_server.setReply("/filesys/ask_auth", HttpScript::text(200, json({{"code", 0}, {"token", "tk"}})));
        m_server.setReply("/filesys/try_upload", HttpScript::text(200, json({{"code", 0}, {"exists", false}})));
        m_server.setReply("/upload", HttpScript::text(200, json({{"code", 0}})));
        m_server.setReply("/filesys/fetch_meta",
                          HttpScript::text(200, json({{"code", 0}, {"size", double(item.size)}, {"md5", item.md5}})));
    }

    // The connection belongs to this one uploader object. A test that gets a new uploader after
    // release has to call this again, or m_progress stays empty.
    void follow(FileSystemUploader* uploader)
    {
        connect(uploader, &FileSystemUploader::signal_fileUploadProgress, this,
                [this](const QString& path, int value) {
                    m_offGuiThread = m_offGuiThread || QThread::currentThread() != thread();
                    m_progress << qMakePair(path, value);
                });
    }

    // Keeps the order of arrival, so first() and last() are the earliest and latest reports for
    // that local path.
    QList<int> progressOf(const QString& path) const
    {
        QList<int> values;
        for (const auto& entry : m_progress) {
            if (entry.first == path)
                values << entry.second;
        }
        return values;
    }

    // The uid 4000000002 is above 2147483647, so passing it through a signed 32-bit integer
    // anywhere on the way would change the value the tests compare. QVERIFY leaves only this
    // helper on failure; the calling test still goes on.
    static void signIn()
    {
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13912345678")));
        VX::UserConfig::GetInstance()->SetUid(4000000002u);
        VX::UserConfig::GetInstance()->SetToken(QStringLiteral("signed-in-token-77"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        QVERIFY(m_server.start());
        // The address is known once the server has started, and it has to be in the environment
        // before the first upload looks up its server.
        qputenv("VX_SERVER_OVERRIDE", m_server.authority().toLatin1());
        VX::setLogSink(&captureLog);
    }

    void cleanup()
    {
        // The uploader goes before the user config it was started with. The environment is set
        // back to production because headerMap and the upload tests change it in a shared table.
        FileSystemUploader::release();
        VX::UserConfig::DestroyInstance();
        VX::ServerUrlTable::GetInstance()->SetEnv(VX::ServerUrlTable::ENV_PD);
        m_server.clearRequests();
        m_progress.clear();
        // Taken last, so the mutex is not held while release runs. QMutex is not recursive by
        // default, and a line logged during the release would otherwise block in captureLog.
        QMutexLocker locker(&g_logMutex);
        g_logLines.clear();
    }

    void headerMap_data()
    {
        QTest::addColumn<QString>("netPath");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("env");
        QTest::addColumn<QString>("fileKey");
        QTest::addColumn<QString>("sizeText");
        QTest::addColumn<QString>("service");

        // The file key is the net path with each slash turned into an underscore: "/a/b/c.pdf"
        // becomes "_a_b_c.pdf".
        QTest::newRow("nested path, test env") << "/a/b/c.pdf" << qint64(1234) << 1 << "_a_b_c.pdf" << "1234"
                                                << "kevrin_netdisk";
        QTest::newRow("empty file, production") << "/x.doc" << qint64(0) << 2 << "_x.doc" << "0"
                                                 << "brenlo_netdisk_pd";
        // 5368709123 is 5 * 1024^3 + 3. Cut to 32 bits it would come out as 1073741827, so the
        // expected text shows that the size stays 64 bits wide. The Chinese name also checks the
        // UTF-8 conversion of the path and key.
        QTest::newRow("above 4 GiB") << "/video/课堂.mp4" << qint64(5368709123LL) << 2 << "_video_课堂.mp4"
                                     << "5368709123" << "brenlo_netdisk_pd";
    }

    void headerMap()
    {
        QFETCH(QString, netPath);
        QFETCH(qint64, size);
        QFETCH(int, env);
        QFETCH(QString, fileKey);
        QFETCH(QString, sizeText);
        QFETCH(QString, service);

        VX::ServerUrlTable::GetInstance()->SetEnv(env);
        UploadFileInfoItem item(QStringLiteral("/tmp/whatever"), netPath);
        item.md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
        item.size = size;
        // The full map is compared, so a header that is added, dropped or renamed in buildHeaders
        // fails here until this list and the count of 11 below are changed with it.
        const std::map<std::string, std::string> expected{
            {"X-Key-Biz", "Kevrin"},
            {"X-Key-Uid", "4000000002"},
            {"X-Key-Filekey", fileKey.toStdString()},
            {"X-File-Type", "7"},
            {"Forward-Service-Name", service.toStdString()},
            {"X-Vorda-Uid", "4000000002"},
            {"X-Vorda-Md5", "0123456789abcdef0123456789abcdef"},
            {"X-Vorda-Filepath", netPath.toStdString()},
            {"X-Vorda-Filesize", sizeText.toStdString()},
            {"X-Status-Notify", "1"},
            {"X-Key-Telephone", "13912345678"},
        };
        const auto headers = FileSystemUploader::buildHeaders(
            "4000000002", item, VX::ServerUrlTable::GetInstance()->GetNetdiskAppName(), QStringLiteral("13912345678"));
        // Compared ahead of the contents because a wrong count is printed with both numbers, while
        // the map comparison only says false.
        QCOMPARE(headers.size(), size_t(11));
        QVERIFY(headers == expected);
    }

    void noUploaderBeforeSignIn()
    {
        QVERIFY(FileSystemUploader::instance() == nullptr);
        QVERIFY(logged(QStringLiteral("init upload sdk failed, user config not created")));
        // Nothing is left behind: release has nothing to do and the next call tries again.
        FileSystemUploader::release();
        // The earlier null result must not be remembered: once a user config exists, the same call
        // has to succeed.
        signIn();
        QVERIFY(FileSystemUploader::instance() != nullptr);
    }

    void uploadRelaysProgressOnGuiThread()
    {
        // Set before the uploader is first fetched, since the auth request further down is
        // expected to carry "rd" as its environment.
        VX::ServerUrlTable::GetInstance()->SetEnv(VX::ServerUrlTable::ENV_RD);
        signIn();
        FileSystemUploader* uploader = FileSystemUploader::instance();
        QVERIFY(uploader);
        // A second call for the same account hands back the same object instead of starting the
        // library again.
        QCOMPARE(FileSystemUploader::instance(), uploader);
        QVERIFY(logged(QStringLiteral("user_config_dir=") + VX::UserConfig::GetInstance()->GetUserDir()
                       + QStringLiteral(",config_dir=") + QCoreApplication::applicationDirPath()
                       + QStringLiteral(",ret=true")));
        follow(uploader);

        UploadFileInfoItem item = makeItem(QStringLiteral("notes.pdf"), QByteArray(300000, 'n'),
                                           QStringLiteral("/课程/notes.pdf"));
        scriptServer(item);
        // True only means the upload was accepted. The outcome comes later through the progress
        // signal, so the test has to wait with the event loop running.
        QVERIFY(uploader->uploadFile("4000000002", &item));
        QTRY_VERIFY_WITH_TIMEOUT(!progressOf(item.localPath()).isEmpty()
                                     && progressOf(item.localPath()).last() == 100,
                                 10000);
        QVERIFY(!m_offGuiThread);
        const QList<int> values = progressOf(item.localPath());
        // Progress starts at 0 and must rise strictly, so a repeated value such as 40, 40 fails as
        // well as a falling one.
        QCOMPARE(values.first(), 0);
        for (int i = 1; i < values.size(); ++i)
            QVERIFY(values.at(i) > values.at(i - 1));
        QVERIFY(logged(QStringLiteral("upload_file localPathUtf8:netPathUtf8=/课程/notes.pdf,localPathUtf8=")
                       + item.localPath() + QStringLiteral(",ret=0")));

        const auto requests = m_server.requests();
        // One request for each step, in the order ask_auth, try_upload, upload, fetch_meta. That
        // makes index 2 below the request that carries the file.
        QCOMPARE(requests.size(), 4);
        const QJsonObject auth = QJsonDocument::fromJson(requests.first().body).object();
        QCOMPARE(auth.value("env").toString(), QStringLiteral("rd"));
        // Read as a double because the uid does not fit an int; toInt would give its default of 0
        // here.
        QCOMPARE(auth.value("uid").toDouble(), 4000000002.0);
        QCOMPARE(auth.value("account").toString(), QStringLiteral("13912345678"));
        QCOMPARE(auth.value("version").toString(), QStringLiteral("1.5.0.11"));
        // The file store learns who asks from the sign-in, as every API request carries it.
        QCOMPARE(requests.first().headerValues("vx-uid"), QList<QByteArray>{"4000000002"});
        QCOMPARE(requests.first().headerValues("vx-token"), QList<QByteArray>{"signed-in-token-77"});
        QVERIFY(!logged(QStringLiteral("signed-in-token-77")));
        QCOMPARE(requests.at(2).headerValues("Forward-Service-Name"), QList<QByteArray>{"kevrin_netdisk"});
        QCOMPARE(requests.at(2).headerValues("X-Key-Telephone"), QList<QByteArray>{"13912345678"});
        QCOMPARE(requests.at(2).headerValues("X-Key-Filekey"), QList<QByteArray>{QStringLiteral("_课程_notes.pdf").toUtf8()});
        QCOMPARE(requests.at(2).body, QByteArray(300000, 'n'));
    }

    void failuresAreReported()
    {
        signIn();
        FileSystemUploader* uploader = FileSystemUploader::instance();
        QVERIFY(uploader);
        // A null item is refused with false. A file that does not exist is refused too, with ret=3
        // in the log, and leaves nothing running that cancel could stop.
        QVERIFY(!uploader->uploadFile("1", nullptr));
        UploadFileInfoItem missing(m_files.path() + QStringLiteral("/absent.pdf"), QStringLiteral("/absent.pdf"));
        QVERIFY(!uploader->uploadFile("1", &missing));
        QVERIFY(logged(QStringLiteral("ret=3")));
        QVERIFY(!uploader->cancel(missing.localPath()));
    }

    void cancelRunningUpload()
    {
        signIn();
        FileSystemUploader* uploader = FileSystemUploader::instance();
        QVERIFY(uploader);
        follow(uploader);
        UploadFileInfoItem item = makeItem(QStringLiteral("slow.pdf"), "abc", QStringLiteral("/slow.pdf"));
        // Leading spaces are valid JSON whitespace, so they stretch the answer without changing
        // it. The body has 222 bytes, sent one at a time every 20 ms, which takes about 4.4
        // seconds and leaves time to cancel in the first step.
        HttpScript slow = HttpScript::text(200, QByteArray(200, ' ') + "{\"code\":0,\"token\":\"t\"}");
        slow.chunkSize = 1;
        slow.slowIntervalMs = 20;
        m_server.setReply("/filesys/ask_auth", slow);
        QVERIFY(uploader->uploadFile("1", &item));
        // Waits until the request has reached the server, so the cancel hits an upload that is
        // really under way.
        QVERIFY(m_server.waitForRequests(1, 5000));
        QVERIFY(uploader->cancel(item.localPath()));
        // A cancelled upload ends with the value -2 and must not report 100 at any time. After
        // that the path is no longer running, so a second cancel returns false.
        QTRY_VERIFY_WITH_TIMEOUT(progressOf(item.localPath()).contains(-2), 5000);
        QCOMPARE(progressOf(item.localPath()).count(100), 0);
        QVERIFY(!uploader->cancel(item.localPath()));
    }

    // Another account signed in since the library was started (with or without a release at
    // the sign-out): the next upload carries the account signed in now, never the earlier one.
    void trackRecordFollowsTheSignedInAccount_data()
    {
        QTest::addColumn<bool>("releasedAtSignOut");
        QTest::newRow("released at sign-out") << true;
        QTest::newRow("not released") << false;
    }

    void trackRecordFollowsTheSignedInAccount()
    {
        QFETCH(bool, releasedAtSignOut);
        VX::ServerUrlTable::GetInstance()->SetEnv(VX::ServerUrlTable::ENV_RD);
        signIn();
        QVERIFY(FileSystemUploader::instance());
        // The first account signs out here. In the "not released" row the uploader started for it
        // is still around when the next account asks for one.
        VX::UserConfig::DestroyInstance();
        if (releasedAtSignOut)
            FileSystemUploader::release();
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13900000077")));
        VX::UserConfig::GetInstance()->SetUid(10077u);

        FileSystemUploader* uploader = FileSystemUploader::instance();
        QVERIFY(uploader);
        QCOMPARE(FileSystemUploader::instance(), uploader);
        follow(uploader);
        UploadFileInfoItem item = makeItem(QStringLiteral("second.pdf"), "second", QStringLiteral("/second.pdf"));
        scriptServer(item);
        QVERIFY(uploader->uploadFile("10077", &item));
        QTRY_VERIFY_WITH_TIMEOUT(progressOf(item.localPath()).contains(100), 10000);
        // The first account uploaded nothing and cleanup emptied the list before this test, so the
        // first request is the second account's auth request.
        const QJsonObject auth = QJsonDocument::fromJson(m_server.requests().first().body).object();
        QCOMPARE(auth.value("uid").toDouble(), 10077.0);
        QCOMPARE(auth.value("account").toString(), QStringLiteral("13900000077"));
        QVERIFY(logged(QStringLiteral("user_config_dir=") + VX::UserConfig::GetInstance()->GetUserDir()));
    }

    void releaseAndStartAgain()
    {
        FileSystemUploader::release();  // nothing there: no effect
        signIn();
        FileSystemUploader* first = FileSystemUploader::instance();
        QVERIFY(first);
        // A stalled upload is running when the uploader goes.
        UploadFileInfoItem item = makeItem(QStringLiteral("stall.pdf"), "abc", QStringLiteral("/stall.pdf"));
        HttpScript stall = HttpScript::text(200, "{}");
        stall.stallAfter = 0;
        // The answer stalls, so this upload cannot finish by itself and release has to end it.
        m_server.setReply("/filesys/ask_auth", stall);
        QVERIFY(first->uploadFile("1", &item));
        QVERIFY(m_server.waitForRequests(1, 5000));
        FileSystemUploader::release();

        // The library starts again for the next uploader and takes uploads.
        FileSystemUploader* second = FileSystemUploader::instance();
        QVERIFY(second);
        // Only the second uploader is followed, so the 100 awaited below cannot come from the
        // upload that was cut off. scriptServer then replaces the stalled auth answer, without
        // which this upload would hang as well.
        follow(second);
        scriptServer(item);
        m_server.clearRequests();
        QVERIFY(second->uploadFile("1", &item));
        QTRY_VERIFY_WITH_TIMEOUT(progressOf(item.localPath()).contains(100), 10000);
    }
};

VX_TEST_MAIN(TestFileSystemUploader)
#include "tst_filesystemuploader.moc"
