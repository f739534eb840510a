/*
 * Tests the small upload window used over a canvas, from adding a file to the end of its
 * processing. A path first counts as pending; once the upload is registered it moves to a table of
 * poll tries, and a timer asks the server about it until it is processed or five tries are used
 * up. Most tests stop the timer from firing and poll by hand, so each answer can be checked alone.
 * The upload list is one shared object, so it is renewed before every test.
 */
#include "drivetestsupport.h"
#include "jsontext.h"
#include "testenvironment.h"

#include "base/locale.h"
#include "base/uitext.h"
#include "kevrin/filesystem/upload/classroomuploadwidget.h"
#include "kevrin/filesystem/upload/filesystemuploadtablemodel.h"
#include "kevrin/http/filesystem/filesystemhttphelper.h"
#include "kevrin/http/servererrortext.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

using Model = VX::FileSystemUploadTableModel;
using VX::ClassRoomUploadWidget;
using VX::Test::HttpScript;
using VX::Test::j;

namespace {

const QByteArray kRegister = "/netdisk/upload_file";
const QByteArray kFetch = "/netdisk/file";
const QByteArray kCreateDir = "/netdisk/dir/create";
// One hour in milliseconds: the timer can be active, yet does not fire during a test.
constexpr int kNever = 3600 * 1000;

// Only the path and the upload status vary. The tests use status 1 for a file still being
// processed and 2 for one that is done.
QByteArray fileRecord(const QString& path, int uploadStatus)
{
    return QJsonDocument(QJsonObject{{"code", 0},
                                     {"msg", ""},
                                     {"file", QJsonObject{{"filepath", path}, {"upload_status", uploadStatus},
                                                          {"fileurl", "http://h/f"}, {"trans_status", 2}}}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

class TestClassRoomUploadWidget : public QObject {
    Q_OBJECT

private:
    VX::Test::DriveTestClient m_client;
    std::unique_ptr<QWidget> m_canvas;
    // Owned by the canvas, its parent. It goes when the canvas is reset, so cleanup() only clears
    // the pointer.
    ClassRoomUploadWidget* m_widget = nullptr;

    VX::Test::HttpServer& server() { return m_client.server(); }
    Model* model() const { return Model::instance(); }
    int requests(const QByteArray& path) { return m_client.requests(path); }

    QString write(const QString& name, const QByteArray& content = "content") { return m_client.write(name, content); }

    // Gives each registration as "folder|name", in the order the server got them.
    QStringList registeredPaths()
    {
        QStringList paths;
        const auto all = VX::Test::requestsTo(server(), kRegister);
        for (const auto& request : all) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            paths << body.value("upload_dir").toString() + "|" + body.value("filename").toString();
        }
        return paths;
    }

    // One poll by hand, waiting for its answer to be handled.
    bool pollOnce()
    {
        const auto tries = m_widget->pollTries();
        // A path with five tries is not asked about again. If no path is left below that, no
        // answer will come, and waiting for one would run into the timeout.
        const bool asks = std::any_of(tries.cbegin(), tries.cend(), [](int n) { return n < 5; });
        // Set up before the poll so that the answer cannot slip past it.
        QSignalSpy answered(m_widget->httpHelper(), &VX::FileSystemHttpHelper::fetchFileReply);
        m_widget->slotTimeout();
        return !asks || answered.wait(VX::Test::scaledTimeout(5000));
    }

private slots:
    void initTestCase() { QVERIFY(m_client.start()); }
    void cleanupTestCase() { m_client.stop(); }

    void init()
    {
        VX::Test::freshUploads(server());
        m_canvas = std::make_unique<QWidget>();
        m_canvas->resize(800, 600);
        m_canvas->show();
        m_widget = new ClassRoomUploadWidget(m_canvas.get());
        // Must come before any upload, since a finished one starts the timer.
        m_widget->setPollInterval(kNever);
    }

    void cleanup()
    {
        m_canvas.reset();
        m_widget = nullptr;
        m_client.reset();
    }

    // Two polls answer "still processing" and the third "done". Only the third may emit the signal
    // and hide the window, while the earlier ones show the handling message.
    void processedOnTheThirdPoll()
    {
        QSignalSpy done(m_widget, &ClassRoomUploadWidget::dragFileUploadDone);
        m_widget->addUploadTasks(QStringLiteral("/"), {write("drop.pdf")});
        m_widget->show();
        QVERIFY(m_widget->pendingNetPaths().contains("/drop.pdf"));
        // Being in the try table means the upload itself is over; the next line checks that the
        // path has left the pending set.
        QTRY_VERIFY(m_widget->pollTries().contains("/drop.pdf"));
        QVERIFY(m_widget->pendingNetPaths().isEmpty());
        QVERIFY(m_widget->pollTimer()->isActive());

        server().setReply(kFetch, HttpScript::text(200, fileRecord("/drop.pdf", 1)));
        QVERIFY(pollOnce());
        QVERIFY(pollOnce());
        QCOMPARE(requests(kFetch), 2);
        QCOMPARE(done.count(), 0);
        QVERIFY(VX::Test::allToastTexts(m_widget).contains(VX::uiText("IDS_HANDLING_TIP")));
        QVERIFY(m_widget->isVisible());

        server().setReply(kFetch, HttpScript::text(200, fileRecord("/drop.pdf", 2)));
        QVERIFY(pollOnce());
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first().first().value<VX::FSFileResponse>().filepath, QStringLiteral("/drop.pdf"));
        QVERIFY(m_widget->isHidden());
        QVERIFY(m_widget->isIdle());
        // Nothing left to ask: the next tick stops the timer, no fourth poll.
        QVERIFY(pollOnce());
        QCOMPARE(requests(kFetch), 3);
        QVERIFY(!m_widget->pollTimer()->isActive());
        const auto body = QJsonDocument::fromJson(VX::Test::requestsTo(server(), kFetch).first().body).object();
        QCOMPARE(body.value("filepath").toString(), QStringLiteral("/drop.pdf"));
    }

    // Here the real timer runs, every 20 ms, against a file that never gets past status 1. After
    // the fifth answer the window gives up, closes and does not report the file as done.
    void givenUpAfterFivePolls()
    {
        m_widget->setPollInterval(20);
        QSignalSpy done(m_widget, &ClassRoomUploadWidget::dragFileUploadDone);
        server().setReply(kFetch, HttpScript::text(200, fileRecord("/slow.pdf", 1)));
        m_widget->addUploadTask(QStringLiteral("/"), write("slow.pdf"));
        m_widget->show();
        QTRY_VERIFY_WITH_TIMEOUT(m_widget->isHidden(), 10000);
        QVERIFY(m_widget->isIdle());
        QVERIFY(!m_widget->pollTimer()->isActive());
        // Time for about five more ticks, enough to show a sixth request if polling had gone on.
        QTest::qWait(100);
        QCOMPARE(requests(kFetch), 5);
        QCOMPARE(done.count(), 0);
    }

    // Code 7 is here because the drive page signs the user out on it, while a poll must not.
    void pollRefusals_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("refused") << 9;
        QTest::newRow("signed out code") << 7;
    }

    void pollRefusals()
    {
        QFETCH(int, code);
        m_widget->addUploadTask(QStringLiteral("/"), write("refused.pdf"));
        QTRY_VERIFY(m_widget->pollTries().contains("/refused.pdf"));
        server().setReply(kFetch, HttpScript::text(200, QJsonDocument(QJsonObject{{"code", code}, {"msg", "<b>x</b>"}})
                                                            .toJson(QJsonDocument::Compact)));
        QVERIFY(pollOnce());
        // The code's own text over the canvas, never the service's words; the poll goes on.
        QVERIFY(VX::Test::allToastTexts(m_canvas.get()).contains(VX::serverErrorText(code, QString())));
        QVERIFY(!VX::Test::allToastTexts(m_canvas.get()).contains("<b>x</b>"));
        QCOMPARE(m_client.window().logouts, QStringList());
        // A refused poll uses up a try like any other, so refusals also end after five.
        QCOMPARE(m_widget->pollTries().value("/refused.pdf"), 1);
        QVERIFY(pollOnce());
        QCOMPARE(m_widget->pollTries().value("/refused.pdf"), 2);
    }

    // Files for a folder not yet confirmed are held back. Two quick screenshots must share one
    // creation request, and both must be uploaded once it is answered.
    void screenshotsWaitForTheirFolder()
    {
        const QString folder = QStringLiteral("/") + VX::uiText("IDS_SCREEN_SHOT") + QStringLiteral("/");
        // The tag makes the server keep this reply until release(), which gives the test time to
        // look at the waiting state.
        server().setReply(kCreateDir, [] {
            HttpScript script = HttpScript::text(200, j("{'code':0,'msg':''}"));
            script.holdTag = "folder";
            return script;
        }());
        m_widget->uploadToDir(folder, {write("shot1.png")});
        m_widget->uploadToDir(folder, {write("shot2.png")});
        QCOMPARE(m_widget->pendingFolderFiles().size(), 2);
        QTRY_COMPARE(server().heldCount("folder"), 1);
        QCOMPARE(model()->rowCount(), 0);
        QCOMPARE(server().release("folder"), 1);
        QTRY_COMPARE(model()->rowCount(), 2);
        QVERIFY(m_widget->pendingFolderFiles().isEmpty());
        QCOMPARE(requests(kCreateDir), 1);
        QVERIFY(m_widget->isHidden());
        QTRY_COMPARE(requests(kRegister), 2);
        // Registration names the folder without its closing slash, whereas the creation request
        // keeps it.
        const QString dir = folder.left(folder.size() - 1);
        QStringList sent = registeredPaths();
        // The two registrations may arrive in either order.
        sent.sort();
        QCOMPARE(sent, (QStringList{dir + "|shot1.png", dir + "|shot2.png"}));
        const auto made = QJsonDocument::fromJson(VX::Test::requestsTo(server(), kCreateDir).first().body).object();
        QCOMPARE(made.value("create_dir").toString(), folder);
    }

    // A screenshot is not lost when its folder cannot be made: it goes to the root. Code 23 is the
    // exception among the refusals, because the folder exists and can be used.
    void folderAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("uploadDir");
        const QString shots = QStringLiteral("/") + VX::uiText("IDS_SCREEN_SHOT");
        QTest::newRow("refused") << 200 << j("{'code':9,'msg':'no'}") << "/";
        QTest::newRow("failed") << 500 << QByteArray() << "/";
        // The folder of an earlier class is there already: it is used.
        QTest::newRow("already there") << 200 << j("{'code':23,'msg':'exists'}") << shots;
    }

    void folderAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, uploadDir);
        server().setReply(kCreateDir, HttpScript::text(status, answer));
        m_widget->uploadToDir(QStringLiteral("/") + VX::uiText("IDS_SCREEN_SHOT") + QStringLiteral("/"), {write("shot.png")});
        QTRY_COMPARE(requests(kRegister), 1);
        QCOMPARE(registeredPaths(), QStringList{uploadDir + "|shot.png"});
        QVERIFY(m_widget->pendingFolderFiles().isEmpty());
    }

    // Two ways for an upload to get stuck: an empty file makes an invalid task, and a registration
    // answered with 500 ends in the retry state.
    void removedUploadsLetItClose_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("registration");
        QTest::newRow("invalid upload") << QByteArray() << 200;
        QTest::newRow("failed upload") << QByteArray("x") << 500;
    }

    void removedUploadsLetItClose()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, registration);
        server().setReply(kRegister, HttpScript::text(registration, QByteArray()));
        m_widget->addUploadTasks(QStringLiteral("/"), {write("stuck.pdf", content)});
        m_widget->show();
        QVERIFY(m_widget->pendingNetPaths().contains("/stuck.pdf"));
        QTRY_VERIFY(!model()->taskAt(0)->isValid() || model()->data(model()->index(0, 0), Qt::UserRole + 1).toInt()
                                                          == int(Model::ActionRetry));
        QTest::qWait(50);
        // A stuck upload keeps the window open, as its path is still pending and the user may act
        // on it.
        QVERIFY(m_widget->isVisible());
        // Removing the row has to free the pending path at once; the checks below do not wait.
        model()->remove(0);
        QVERIFY(m_widget->pendingNetPaths().isEmpty());
        QVERIFY(m_widget->isIdle());
        QVERIFY(m_widget->isHidden());
    }

    // A file that does not exist gets no row in the list. If its path stayed pending, nothing
    // would ever clear it and the window could not become idle.
    void missingFileNotWaitedFor()
    {
        m_widget->addUploadTask(QStringLiteral("/"), m_client.folder() + QStringLiteral("/gone.pdf"));
        QCOMPARE(model()->rowCount(), 0);
        QVERIFY(m_widget->pendingNetPaths().isEmpty());
        QVERIFY(m_widget->isIdle());
    }

    void uploadStartedElsewhere()
    {
        m_widget->setPollInterval(20);
        m_widget->show();
        // The netdisk page's upload: the shared list finishes it, this widget never started it.
        model()->addTask(QStringLiteral("/"), write("elsewhere.pdf"));
        // Accepts either state, because at 20 ms the timer may start, find nothing to ask and
        // close the window between two looks.
        QTRY_VERIFY(m_widget->pollTimer()->isActive() || m_widget->isHidden());
        QTRY_VERIFY(m_widget->isHidden());
        QVERIFY(!m_widget->pollTimer()->isActive());
        // The window closes for uploads it did not start, but never polls for them.
        QCOMPARE(requests(kFetch), 0);
    }
};

VX_TEST_MAIN(TestClassRoomUploadWidget)
#include "tst_classroomuploadwidget.moc"
