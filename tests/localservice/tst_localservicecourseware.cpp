// The demo courseware of the local service through the client's courseware pieces: the
// demo document converting until someone waits for it, then converted with a notice; the
// converted PDF and the slide package fetched into the courseware cache and unpacked.

#include "clientfixture.h"
#include "localservicefixture.h"
#include "signedinclient.h"
#include "testenvironment.h"
#include "zipbuilder.h"

#include "kevrin/classroomwindow/canvas/base/coursewarebasewidget.h"
#include "kevrin/classroomwindow/canvas/base/coursewarecachesolver.h"
#include "kevrin/classroomwindow/canvas/base/coursewarefilestatuslistener.h"
#include "kevrin/http/filesystem/filesystemhttphelper.h"
#include "kevrin/settings/userconfig.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using VX::Test::LocalServiceProcess;

namespace {

const QString kTeacherPhone = QStringLiteral("13800000001");
const QString kWaitingDocument = QStringLiteral("/课件/作业.docx");
const QString kDeck = QStringLiteral("/课件/第一课 分数.pptx");

// The expected bytes of a comparison come straight from the source tree, found through
// VX_SOURCE_DIR, so replacing a demo file needs no change here. A file that cannot be opened gives
// an empty array.
QByteArray sourceFile(const QString& name)
{
    QFile file(QString::fromLocal8Bit(qgetenv("VX_SOURCE_DIR")) + QStringLiteral("/localservice/courseware/") + name);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

class TstLocalServiceCourseware : public QObject {
    Q_OBJECT

private:
    LocalServiceProcess m_service;
    // Kept for the whole run, so the conversion notice has a connection to arrive on.
    std::unique_ptr<VX::GlobalWebSocketManager> m_push;

    // Sends the request and runs the event loop until the record arrives. Only the reply signal is
    // connected, so a request that ends without one shows up as the 10 second timeout, and the
    // result is then null.
    QSharedPointer<VX::FSGetFileResponse> fetch(const QString& path)
    {
        VX::FileSystemHttpHelper helper;
        QSharedPointer<VX::FSGetFileResponse> answer;
        connect(&helper, &VX::FileSystemHttpHelper::fetchFileReply, this,
                [&answer](QSharedPointer<VX::FSGetFileResponse> reply) { answer = reply; });
        helper.fetchFile(path);
        // QTRY_VERIFY_WITH_TIMEOUT leaves its function with a plain return, which does not compile
        // in a function that returns a value. The lambda gives it a void function to leave.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(answer, 10000); }();
        return answer;
    }

private slots:
    void initTestCase()
    {
        // The 400 passed for the conversion lies far below the 15 seconds that
        // waitingForTheDemoDocument allows for the notice.
        QVERIFY(m_service.start({QStringLiteral("--convert-ms"), QStringLiteral("400")}));
        VX::Test::startClientAgainst(m_service.httpAuthority(), m_service.pushAuthority());
        m_push = VX::Test::signInClient(m_service, kTeacherPhone);
        QVERIFY(m_push);
    }

    void cleanupTestCase()
    {
        // The push connection goes first, while the service it talks to is still running; the
        // service stops last.
        m_push.reset();
        VX::UserConfig::DestroyInstance();
        VX::Test::stopClient();
        m_service.stop();
    }

    // The 404 rows ask for two scripts, a missing name and demodata.json one level up, once
    // plainly and once encoded: %2E%2E%2F decodes to "../", so both spellings mean the same file.
    void filesOfTheDemoFolder_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("deck package") << QByteArray("/courseware/deck.zip") << 200;
        QTest::newRow("game package") << QByteArray("/courseware/game.zip") << 200;
        QTest::newRow("deck page") << QByteArray("/courseware/deck.html") << 200;
        QTest::newRow("channel script") << QByteArray("/courseware/qwebchannel.js") << 200;
        QTest::newRow("document") << QByteArray("/courseware/lesson.pdf") << 200;
        QTest::newRow("page") << QByteArray("/courseware/notes.html") << 200;
        QTest::newRow("audio") << QByteArray("/courseware/demo.mp3") << 200;
        QTest::newRow("video") << QByteArray("/courseware/demo.mp4") << 200;
        QTest::newRow("media script") << QByteArray("/courseware/make_media.sh") << 404;
        QTest::newRow("its script") << QByteArray("/courseware/make_courseware.py") << 404;
        QTest::newRow("out of the folder") << QByteArray("/courseware/../demodata.json") << 404;
        QTest::newRow("encoded way out") << QByteArray("/courseware/%2E%2E%2Fdemodata.json") << 404;
        QTest::newRow("no such file") << QByteArray("/courseware/none.pdf") << 404;
    }

    void filesOfTheDemoFolder()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        int got = 0;
        const QByteArray body = m_service.get(path, &got);
        QCOMPARE(got, status);
        // Refused rows end here, as their names need not exist in the source folder to compare
        // with.
        if (status != 200)
            return;
        // The packages and the channel script are made by the service at start.
        if (path.endsWith(".zip"))
            QVERIFY(body.startsWith("PK\x03\x04"));
        else if (path.endsWith("qwebchannel.js"))
            QVERIFY(body.contains("QWebChannel"));
        else
            QCOMPARE(body, sourceFile(QString::fromLatin1(path.mid(path.lastIndexOf('/') + 1))));
    }

    // Players seek in a stream by byte ranges.
    void mediaByteRanges_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("type");
        // The expected offsets are computed from the real size, so the rows still hold when the
        // clip is replaced.
        const int mp3 = sourceFile(QStringLiteral("demo.mp3")).size();
        // Both ends of a byte range count: 100-199 is 100 bytes starting at offset 100.
        QTest::newRow("video, middle") << "demo.mp4" << QByteArray("bytes=100-199") << 206 << 100 << 100 << QByteArray("video/mp4");
        QTest::newRow("audio, open end") << "demo.mp3" << QByteArray("bytes=1000-") << 206 << 1000 << mp3 - 1000
                                         << QByteArray("audio/mpeg");
        // A range without a start counts from the end: the last 50 bytes begin at the size minus
        // 50.
        QTest::newRow("audio, last bytes") << "demo.mp3" << QByteArray("bytes=-50") << 206 << mp3 - 50 << 50
                                           << QByteArray("audio/mpeg");
        QTest::newRow("whole") << "demo.mp3" << QByteArray() << 200 << 0 << mp3 << QByteArray("audio/mpeg");
        // Only the status of this row is checked, so its last three columns are fillers.
        QTest::newRow("past the end") << "demo.mp3" << QByteArray("bytes=99999999-") << 416 << 0 << 0 << QByteArray();
    }
    void mediaByteRanges()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(int, first);
        QFETCH(int, length);
        QFETCH(QByteArray, type);
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(QStringLiteral("http://%1/courseware/%2").arg(m_service.httpAuthority(), name)));
        if (!range.isEmpty())
            request.setRawHeader("Range", range);
        // Declared after the manager, the reply is destroyed before it. The manager is the reply's
        // parent, so the other order would delete the reply twice.
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        if (status == 416)
            return;
        // One comparison covers whole and partial answers, because the whole row has offset 0 and
        // the full size as its length.
        QCOMPARE(reply->readAll(), sourceFile(name).mid(first, length));
        QCOMPARE(reply->rawHeader("Accept-Ranges"), QByteArray("bytes"));
        QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), type);
        if (status == 206)
            QVERIFY(reply->rawHeader("Content-Range").startsWith(QStringLiteral("bytes %1-").arg(first).toLatin1()));
    }

    // The teacher opens the document the drive is still converting: its record says so, a
    // few conversion times later the notice brings the converted PDF, which the cache fetches.
    void waitingForTheDemoDocument()
    {
        VX::CoursewareInfo info;
        info.id = 30;
        info.type = VX::CoursewareWord;
        info.file_name = QStringLiteral("作业.docx");
        info.net_path = kWaitingDocument;
        VX::CoursewareBaseWidget view(VX::ClassModeLive, info, nullptr);
        auto* listener = new VX::CoursewareFileStatusListener(&view);
        // Both spies are attached before the status is asked for, so an early result is counted
        // too.
        QSignalSpy converted(listener, &VX::CoursewareFileStatusListener::fileTransSucceed);
        QSignalSpy failed(listener, &VX::CoursewareFileStatusListener::fileTransFailed);
        listener->attemptFetchFileStatus();
        // Waiting for the service's own log line first tells a notice that was not sent from one
        // that the client did not handle.
        QVERIFY(m_service.waitForLog("netdisk notice to uid", 1, 15000));
        QTRY_COMPARE_WITH_TIMEOUT(converted.count(), 1, 15000);
        QVERIFY(failed.isEmpty());
        const auto status = converted.first().first().value<VX::FileStatusInfo>();
        QCOMPARE(status.filePath, kWaitingDocument);
        QCOMPARE(status.transStatus, 2);
        QVERIFY2(status.transUrl.endsWith(QStringLiteral("/courseware/lesson.pdf")), qPrintable(status.transUrl));
        // Asking again shows that the stored record changed as well, not just the notice.
        QCOMPARE(fetch(kWaitingDocument)->file.trans_status, 2u);

        // The converted file, fetched into the courseware cache.
        info.converted_file_url = status.transUrl;
        // The solver is given a pointer to info, so the converted address is filled in first, and
        // info, declared earlier, outlives the solver.
        VX::CoursewareCacheSolver solver(&info, nullptr);
        solver.setDownloadEnabled(true);
        QSignalSpy cached(&solver, &VX::CoursewareCacheSolver::cacheDownloadFinished);
        solver.start();
        QTRY_COMPARE_WITH_TIMEOUT(cached.count(), 1, 10000);
        // For a document the signal's first argument is the path of the cached file itself; for
        // the slide package below it is a folder.
        QFile pdf(cached.first().first().toString());
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QCOMPARE(pdf.readAll(), sourceFile(QStringLiteral("lesson.pdf")));
    }

    void slidePackageUnpacked()
    {
        const auto deck = fetch(kDeck);
        QCOMPARE(deck->code, 0);
        QCOMPARE(deck->file.trans_status, 2u);
        QVERIFY(deck->file.trans_zip_url.endsWith(QStringLiteral("/courseware/deck.zip")));
        VX::CoursewareInfo info;
        info.id = 31;
        info.type = VX::CoursewarePpt;
        info.net_path = kDeck;
        // A slide deck is fetched by its package address, where the document above used
        // converted_file_url.
        info.zip_file_url = deck->file.trans_zip_url;
        VX::CoursewareCacheSolver solver(&info, nullptr);
        solver.setDownloadEnabled(true);
        QSignalSpy cached(&solver, &VX::CoursewareCacheSolver::cacheDownloadFinished);
        solver.start();
        QTRY_COMPARE_WITH_TIMEOUT(cached.count(), 1, 10000);
        // The tree comes back as "name=content" entries, so names and contents are checked
        // together. The size check before first and last keeps an empty tree from being indexed.
        const QStringList tree = VX::Test::treeOf(cached.first().first().toString());
        // The converted deck's page with the channel script beside it.
        QCOMPARE(tree.size(), 2);
        QCOMPARE(tree.first(), QStringLiteral("index.html=") + QString::fromUtf8(sourceFile(QStringLiteral("deck.html"))));
        QVERIFY(tree.last().startsWith(QStringLiteral("qwebchannel.js=")));
        QCOMPARE(deck->file.transurl.section(QLatin1Char('/'), -2), QStringLiteral("courseware/deck.html"));
    }
};

// The Q_OBJECT class is defined in a source file, so its generated moc code has to be included
// after it.
VX_TEST_MAIN(TstLocalServiceCourseware)
#include "tst_localservicecourseware.moc"
