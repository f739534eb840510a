/*
 * Drives CoursewareFileStatusListener with scripted HTTP replies from a local server and with push
 * notices dispatched in the process, and checks which end signal it gives and how many requests it
 * sends. Each listener test builds a Watched for one path, puts a reply in place where one is
 * needed, then starts the listener through attemptFetchFileStatus or start and reads the recorded
 * signals. Replies and notices carry different URLs, so a test can tell which of the two ended the
 * wait. The server and the signed-in user are shared by the whole run, and the request log is
 * emptied before each test.
 */
#include "apitestserver.h"
#include "logcapture.h"
#include "testenvironment.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/canvas/base/coursewarebasewidget.h"
#include "kevrin/classroomwindow/canvas/base/coursewarefilestatuslistener.h"
#include "kevrin/settings/userconfig.h"
#include "kevrin/websocket/websocketjobdispatcher.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <functional>
#include <memory>

// Lets HttpScript travel in a QVariant, which a QTest data column and QFETCH need.
Q_DECLARE_METATYPE(VX::Test::HttpScript)

using VX::CoursewareFileStatusListener;
using VX::Test::HttpScript;
using VX::Test::HttpServer;

namespace {

const QString kOwnFile = QStringLiteral("/lessons/deck.pptx");

// A function rather than a constant, because the folder name comes from the locale file that
// initTestCase loads. A namespace constant would be built before that.
QString publicFile()
{
    return QLatin1Char('/') + VX::Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_PUBLIC_DIR_HEADER"))
        + QStringLiteral("/maths/deck.pptx");
}

// The URLs are filled in for status 2 alone. A code other than 0 makes the answer a refusal
// whatever the record says: fileReply(kOwnFile, 2, 5) still carries a converted file, so a
// listener that skipped the code would report success.
QByteArray fileReply(const QString& path, int status, int code = 0)
{
    QJsonObject file{{"filepath", path},
                     {"trans_status", status},
                     {"transurl", status == 2 ? "http://cdn.example.com/c/deck.pdf" : ""},
                     {"trans_zip_url", status == 2 ? "http://cdn.example.com/c/deck.zip" : ""}};
    return QJsonDocument(QJsonObject{{"code", code}, {"msg", code ? "refused" : "ok"}, {"file", file}})
        .toJson(QJsonDocument::Compact);
}

// A push notice about a file's conversion, as the push channel hands it on.
void notice(const QString& path, int status, int id = 119)
{
    // The notice spells its key trans_url where the HTTP record has transurl. Its URLs lie under
    // /n/ instead of /c/, which tells a notice's result from a reply's.
    const QJsonObject body{{"filepath", path},
                           {"trans_status", status},
                           {"trans_url", status == 2 ? "http://cdn.example.com/n/deck.pdf" : ""},
                           {"trans_zip_url", status == 2 ? "http://cdn.example.com/n/deck.zip" : ""}};
    // Tests check the signals straight after this call, so the listener has to handle the notice
    // before dispatch returns.
    VX::WebSocketJobDispatcher::instance()->dispatch(id, QString::fromUtf8(QJsonDocument(body).toJson()));
}

// A listener on a courseware of one drive file, with its two signals recorded.
struct Watched {
    // Declared before the spies and so destroyed after them.
    std::unique_ptr<VX::CoursewareBaseWidget> view;
    CoursewareFileStatusListener* listener = nullptr;
    std::unique_ptr<QSignalSpy> succeeded;
    std::unique_ptr<QSignalSpy> failed;

    explicit Watched(const QString& netPath, const QString& convertedUrl = QString())
    {
        VX::CoursewareInfo info;
        info.id = 12;
        info.type = VX::CoursewareWord;
        info.net_path = netPath;
        info.converted_file_url = convertedUrl;
        view = std::make_unique<VX::CoursewareBaseWidget>(VX::ClassModeLive, info, nullptr);
        listener = new CoursewareFileStatusListener(view.get());
        // A short interval keeps the polling tests quick and lets their fixed waits span several
        // rounds.
        listener->setPollInterval(20);
        // The spies are attached before a caller can start the listener, so they miss no signal.
        succeeded = std::make_unique<QSignalSpy>(listener, &CoursewareFileStatusListener::fileTransSucceed);
        failed = std::make_unique<QSignalSpy>(listener, &CoursewareFileStatusListener::fileTransFailed);
    }
    // Counts both outcomes, so a wrong kind of end or a second one shows in the same number.
    int ends() const { return succeeded->size() + failed->size(); }
    QString convertedUrl() const
    {
        // An empty string stands for no success yet. The check keeps first() off an empty spy.
        return succeeded->isEmpty() ? QString() : succeeded->first().at(0).value<VX::FileStatusInfo>().transUrl;
    }
};

} // namespace

class TestCoursewareFileStatusListener : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;
    QByteArray m_path;

    // The answers to the file requests, one for each request in turn. ask sends the first
    // request once its answer is in place: the server answers on its own thread, so a request
    // sent earlier could meet the previous test's answer.
    void answerInTurn(const QList<HttpScript>& answers, const std::function<void()>& ask)
    {
        // Each round sets one answer, waits until the server holds it for exactly one request,
        // then releases it. With answers A and B, ask triggers the request that gets A, B replaces
        // it right after the release, and the listener's own next request gets B.
        for (int i = 0; i < answers.size(); ++i) {
            HttpScript held = answers.at(i);
            // Holding the answer back proves that the request has arrived before the script moves
            // on to the next one.
            held.holdTag = "file";
            m_server.setReply(m_path, held);
            if (i == 0)
                ask();
            // On failure this leaves only the helper. The calling test carries on to its own
            // checks.
            QVERIFY(QTest::qWaitFor([this] { return m_server.heldCount("file") == 1; }, 5000));
            QCOMPARE(m_server.release("file"), 1);
        }
    }

    // A refusal also travels with HTTP status 200, as its code is in the body. The failed
    // transfers use status 500 instead.
    static HttpScript json(const QByteArray& body) { return HttpScript::text(200, body); }

private slots:
    void initTestCase()
    {
        VX::setLogSink(&VX::Test::LogCapture::sink);
        // Has to come before publicFile() is first called, which looks up the folder name here.
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(VX::Test::startApiServer(m_server));
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13900000041")));
        // A value other than 0, so that teacherFindsItConverted can tell a biz_type that was sent
        // from a missing one, which reads as 0.
        VX::UserConfig::GetInstance()->SetBizType(3);
        m_path = VX::Test::apiPath(41);
        // Pins the path the scripted replies are registered under, so a changed endpoint shows
        // here and not as timeouts later.
        QCOMPARE(m_path, QByteArray("/netdisk/file"));
    }

    void cleanupTestCase()
    {
        VX::Test::stopApiServer(m_server);
        VX::UserConfig::DestroyInstance();
        // Removed last, so what the two calls above log still goes to the capture.
        VX::setLogSink(nullptr);
    }

    // Runs before each data row too, so requestCount() and requests().first() speak of the current
    // row only.
    void init() { m_server.clearRequests(); }

    void publicFolder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("isPublic");
        QTest::newRow("own file") << kOwnFile << false;
        QTest::newRow("public file") << publicFile() << true;
        // The path becomes /x/, then the public folder, then the file. Looking for the name
        // anywhere in the path would wrongly accept it; it has to be the leading folder.
        QTest::newRow("public folder name later") << QStringLiteral("/x") + publicFile() << false;
    }

    void publicFolder()
    {
        QFETCH(QString, path);
        QFETCH(bool, isPublic);
        QCOMPARE(CoursewareFileStatusListener::isPublicFile(path), isPublic);
    }

    // The teacher asks for the file's record first; a converted file ends it there.
    void teacherFindsItConverted()
    {
        Watched w(kOwnFile);
        m_server.setReply(m_path, json(fileReply(kOwnFile, 2)));
        w.listener->attemptFetchFileStatus();
        QTRY_COMPARE(w.ends(), 1);
        // The /c/ address shows that the result came from the HTTP record.
        QCOMPARE(w.convertedUrl(), QStringLiteral("http://cdn.example.com/c/deck.pdf"));
        QCOMPARE(w.succeeded->first().at(0).value<VX::FileStatusInfo>().transZipUrl,
                 QStringLiteral("http://cdn.example.com/c/deck.zip"));
        const QJsonObject body = QJsonDocument::fromJson(m_server.requests().first().body).object();
        QCOMPARE(body.value("filepath").toString(), kOwnFile);
        QCOMPARE(body.value("biz_type").toInt(), 3);
        // Three poll intervals pass without a second request, so a success really ends the asking.
        QTest::qWait(60);
        QCOMPARE(m_server.requestCount(), 1);
    }

    // Whatever else the first record says, notices of the file decide: statuses 1 and 4 are
    // "converting", 2 ends with the notice's URLs, 3 with a failure; other files do nothing.
    void teacherThenNotices_data()
    {
        QTest::addColumn<HttpScript>("first");
        QTest::addColumn<QString>("converted");
        QTest::newRow("converting") << json(fileReply(kOwnFile, 1)) << "";
        QTest::newRow("converting, status 4") << json(fileReply(kOwnFile, 4)) << "";
        // The record says converted, but code 5 refuses the request, so it must not count as a
        // success.
        QTest::newRow("refused") << json(fileReply(kOwnFile, 2, 5)) << "";
        QTest::newRow("transfer failed") << HttpScript::text(500, "down") << "";
        // The courseware already has a converted URL, so even a converted record gives no signal
        // and only a later notice ends the wait.
        QTest::newRow("converted URL already known") << json(fileReply(kOwnFile, 2)) << "http://h/known.pdf";
    }

    void teacherThenNotices()
    {
        QFETCH(HttpScript, first);
        QFETCH(QString, converted);
        Watched w(kOwnFile, converted);
        m_server.setReply(m_path, first);
        w.listener->attemptFetchFileStatus();
        QVERIFY(m_server.waitForRequests(1, 5000));
        // The request has reached the server by now. This leaves time for its answer to come back
        // and be handled, so that the zero below means ignored and not merely late.
        QTest::qWait(100);
        QCOMPARE(w.ends(), 0);

        notice(kOwnFile, 1);
        notice(kOwnFile, 4);
        notice(QStringLiteral("/lessons/other.pptx"), 2);
        // Path and status would end the wait. Only the id, 118 instead of 119, makes the listener
        // pass over it.
        notice(kOwnFile, 2, 118);
        QCOMPARE(w.ends(), 0);
        notice(kOwnFile, 2);
        QCOMPARE(w.succeeded->size(), 1);
        // The /n/ address comes from the notice, even in rows whose first record held a URL of its
        // own.
        QCOMPARE(w.convertedUrl(), QStringLiteral("http://cdn.example.com/n/deck.pdf"));
        // Own files are never polled.
        QCOMPARE(m_server.requestCount(), 1);
    }

    void teacherFindsItFailed()
    {
        Watched w(kOwnFile);
        m_server.setReply(m_path, json(fileReply(kOwnFile, 3)));
        w.listener->attemptFetchFileStatus();
        QTRY_COMPARE(w.failed->size(), 1);
        QVERIFY(w.succeeded->isEmpty());
    }

    // Every other member only waits for notices, without a request.
    void memberWaitsForNotices()
    {
        Watched w(publicFile());
        // True means waiting for notices. The file is public on purpose: with false the same path
        // would be polled.
        w.listener->start(true);
        notice(publicFile(), 3);
        QCOMPARE(w.failed->size(), 1);
        QTest::qWait(50);
        QCOMPARE(m_server.requestCount(), 0);
        QVERIFY(!w.listener->isPolling());
    }

    // A public file is asked for again after each "converting" (1 or 4) and each failed
    // transfer; any other answer ends the polling: converted or failed with its signal, a
    // refusal or a state this client does not know without one.
    void publicFilePolls_data()
    {
        QTest::addColumn<QByteArray>("last");
        QTest::addColumn<int>("succeeded");
        QTest::addColumn<int>("failed");
        QTest::newRow("converted") << fileReply(publicFile(), 2) << 1 << 0;
        QTest::newRow("failed") << fileReply(publicFile(), 3) << 0 << 1;
        // The record is converted but the answer is refused with code 7, so the polling stops and
        // neither signal comes.
        QTest::newRow("refused") << fileReply(publicFile(), 2, 7) << 0 << 0;
        QTest::newRow("unknown state") << fileReply(publicFile(), 9) << 0 << 0;
    }

    void publicFilePolls()
    {
        QFETCH(QByteArray, last);
        QFETCH(int, succeeded);
        QFETCH(int, failed);
        Watched w(publicFile());
        // Three answers that keep the polling alive, then the one under test. The first request is
        // sent by start(false), the other three by the listener itself.
        answerInTurn({json(fileReply(publicFile(), 1)), json(fileReply(publicFile(), 4)), HttpScript::text(500, "down"),
                      json(last)},
                     [&w] { w.listener->start(false); });
        // Where 0 is expected this passes at once, so the counts are checked again after the wait
        // below.
        QTRY_COMPARE(w.succeeded->size(), succeeded);
        QTRY_COMPARE(w.failed->size(), failed);
        // Long enough for several more rounds, were the polling still going.
        QTest::qWait(150);
        // Three rounds that go on and one that ends. A fifth request would mean that the last
        // answer did not stop the polling.
        QCOMPARE(m_server.requestCount(), 4);
        QVERIFY(!w.listener->isPolling());
        QCOMPARE(w.ends(), succeeded + failed);
    }

    void teacherOfAPublicFilePolls()
    {
        Watched w(publicFile());
        // The first answer is refused with code 3. That would end a polling already under way, but
        // here it is the teacher's opening question, and the listener goes on to poll: refused,
        // converting, converted make three requests.
        answerInTurn({json(fileReply(publicFile(), 1, 3)), json(fileReply(publicFile(), 1)),
                      json(fileReply(publicFile(), 2))},
                     [&w] { w.listener->attemptFetchFileStatus(); });
        QTRY_COMPARE(w.succeeded->size(), 1);
        QCOMPARE(m_server.requestCount(), 3);
    }

    // The record of another file ends nothing, polling or not.
    void otherPathIgnored()
    {
        Watched w(publicFile());
        // Status 2 would be a success if the path matched, so only the comparison of paths keeps
        // the listener quiet.
        m_server.setReply(m_path, json(fileReply(QStringLiteral("/elsewhere/deck.pptx"), 2)));
        w.listener->start(false);
        QVERIFY(m_server.waitForRequests(1, 5000));
        QTest::qWait(100);
        QCOMPARE(w.ends(), 0);
    }
};

// The class with Q_OBJECT lives in this .cpp, so its generated moc source is included below.
VX_TEST_MAIN(TestCoursewareFileStatusListener)
#include "tst_coursewarefilestatuslistener.moc"
