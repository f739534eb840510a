/*
 * Drives the upload table model through its whole path: a file is added, hashed on another thread,
 * registered with the service and, if the service does not hold it yet, sent through
 * FileSystemUploader to the file store. One local server plays both the service and the store, and
 * each test scripts its answers and counts the requests to see how far a task got. Slow answers
 * and a replaceable digest function hold a task in a chosen phase while it is removed, added again
 * or reset. Each test gets a fresh model and signed-in user from init, and cleanup takes both down
 * together with the shared uploader.
 */
#include "clientfixture.h"
#include "httpserver.h"
#include "jsontext.h"
#include "logcapture.h"
#include "testenvironment.h"

#include "base/logfront.h"
#include "kevrin/filesystem/upload/filesystemuploader.h"
#include "kevrin/filesystem/upload/filesystemuploadtablemodel.h"
#include "kevrin/settings/userconfig.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

using Model = VX::FileSystemUploadTableModel;
using VX::UploadFileInfoItem;
using VX::Test::HttpScript;
using VX::Test::j;
using VX::Test::LogCapture;

namespace {

// The registration goes to the service before any transfer. The four paths below belong to the
// file store and are requested in this order, so a count of zero for one of them shows that a task
// stopped earlier.
const QByteArray kRegister = "/netdisk/upload_file";
const QByteArray kAskAuth = "/filesys/ask_auth";
const QByteArray kTryUpload = "/filesys/try_upload";
const QByteArray kUpload = "/upload";
const QByteArray kFetchMeta = "/filesys/fetch_meta";

QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Lower-case hex, the form in which the digest is expected in the registration body, in the task
// and in the store's answer.
QString md5Of(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// Builds the service's answer to a registration. As the tests use it, code 0 means the file is
// already held and the task completes without a transfer, 1 means the bytes have to be sent, and
// codes such as 7, 35 or 56 end in an error.
QByteArray registration(int code, const QString& netPath)
{
    return json({{"code", code}, {"msg", "m"}, {"file_path", netPath}});
}

} // namespace

class TestFileSystemUploadTableModel : public QObject {
    Q_OBJECT

private:
    VX::Test::LocalService m_service;
    VX::Test::MainWindowStandIn m_window;
    QTemporaryDir m_files;
    // The tester watches this model, so cleanup resets the tester first.
    std::unique_ptr<Model> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;

    VX::Test::HttpServer& server() { return m_service.server(); }

    // Returns an empty path if the file cannot be written in full. WriteOnly truncates, so writing
    // the same name again replaces the content, which sameNetPathAgain uses to change a file under
    // an existing task.
    QString write(const QString& name, const QByteArray& content)
    {
        const QString path = m_files.path() + QLatin1Char('/') + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QString();
        return path;
    }

    // The file store takes the bytes and confirms them.
    void scriptStore(const QByteArray& content)
    {
        // A test that wants one step to fail or drag calls this first and then replaces that
        // single answer, since a later setReply for the same path takes its place.
        server().setReply(kAskAuth, HttpScript::text(200, j("{'code':0,'token':'tk'}")));
        server().setReply(kTryUpload, HttpScript::text(200, j("{'code':0,'exists':false}")));
        server().setReply(kUpload, HttpScript::text(200, j("{'code':0}")));
        // The store's record has to show the size and md5 of the bytes sent, because the transfer
        // is confirmed against them.
        server().setReply(kFetchMeta, HttpScript::text(200, json({{"code", 0}, {"size", double(content.size())},
                                                                  {"md5", md5Of(content)}})));
    }

    int requestsTo(const QByteArray& path) const
    {
        // The cast is needed because server() is not const; the requests are only read here.
        return VX::Test::requestsTo(const_cast<TestFileSystemUploadTableModel*>(this)->server(), path).size();
    }

    QVariant at(int row, int column, int role) const { return m_model->data(m_model->index(row, column), role); }
    // The state of the row's action button is read from column 0 under the first role after
    // Qt::UserRole.
    int action(int row) const { return at(row, 0, Qt::UserRole + 1).toInt(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        QVERIFY(m_service.start());
        VX::setLogSink(&LogCapture::sink);
        // Lets the tests count forced sign-outs: codes that end the session show up in
        // m_window.logouts.
        VX::registerResponseErrorWindow(&m_window);
    }

    void cleanupTestCase()
    {
        VX::unregisterResponseErrorWindow(&m_window);
        m_service.stop();
    }

    void init()
    {
        // The user has to exist before createConnections, which connects to the uploader, and
        // there is no uploader without a signed-in user (see withoutUploader).
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13900000002")));
        VX::UserConfig::GetInstance()->SetUid(4000000002u);
        server().clearRequests();
        LogCapture::clear();
        m_model = std::make_unique<Model>();
        m_model->createConnections();
        // Attached while the model is still empty, so it checks the row insertions and removals of
        // the whole test and reports a broken model contract as a test failure.
        m_tester = std::make_unique<QAbstractItemModelTester>(m_model.get(),
                                                              QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    void cleanup()
    {
        m_tester.reset();
        m_model.reset();
        // Joins the library's thread: nothing of this test runs on.
        VX::FileSystemUploader::release();
        // The config goes after the uploader that was started from it. The window lives through
        // all tests, so its toasts and logouts are emptied here to keep them out of the next
        // test's counts.
        VX::UserConfig::DestroyInstance();
        qDeleteAll(m_window.findChildren<VX::ToastWidget*>());
        m_window.logouts.clear();
    }

    void sendsThroughTheLibrary()
    {
        // Six megabytes, so that progress values between 0 and 100 can be seen on the way and not
        // just the two ends.
        const QByteArray content(6 * 1024 * 1024, 'c');
        const QString path = write(QStringLiteral("lesson.pdf"), content);
        scriptStore(content);
        server().setReply(kRegister, HttpScript::text(200, registration(1, QStringLiteral("/课件/lesson.pdf"))));

        QSignalSpy finished(m_model.get(), &Model::oneTaskFinished);
        QSignalSpy allDone(m_model.get(), &Model::allTaskFinished);
        QSignalSpy count(m_model.get(), &Model::sigItemListChanged);
        QList<int> seen;
        bool offGuiThread = false;
        connect(m_model.get(), &QAbstractItemModel::dataChanged, this, [&] {
            offGuiThread = offGuiThread || QThread::currentThread() != qApp->thread();
            seen << m_model->taskAt(0)->progress;
        });

        // The row appears within this call, while the digest result needs the event loop to come
        // back. The checks that follow can therefore see the waiting state without a race.
        m_model->addTask(QStringLiteral("/课件/"), path);
        QCOMPARE(count.count(), 1);
        QCOMPARE(count.first().first().toInt(), 1);
        QCOMPARE(m_model->rowCount(), 1);
        // Waiting: hashing, then registering.
        QCOMPARE(action(0), int(Model::ActionDelete));
        QCOMPARE(at(0, 4, Qt::DisplayRole).toString(), QStringLiteral("等待上传"));
        QCOMPARE(at(0, 1, Qt::DisplayRole).toString(), QStringLiteral("lesson.pdf"));
        QCOMPARE(at(0, 3, Qt::DisplayRole).toString(), QStringLiteral("0%"));

        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QCOMPARE(allDone.count(), 1);
        QVERIFY(!offGuiThread);
        // At least one report lies strictly between the ends, so the row really follows the
        // transfer.
        QVERIFY(std::any_of(seen.cbegin(), seen.cend(), [](int p) { return p > 0 && p < 100; }));
        QCOMPARE(seen.last(), 100);
        QCOMPARE(action(0), int(Model::ActionComplete));
        QCOMPARE(at(0, 5, Qt::UserRole).toBool(), true);
        QCOMPARE(at(0, 2, Qt::UserRole).toInt(), 100);
        // 6 * 1024 * 1024 bytes shown in units of 1024 * 1024 give 6.0, and at 100 percent both
        // sides are equal.
        QCOMPARE(at(0, 4, Qt::DisplayRole).toString(), QStringLiteral("6.0/6.0MB"));
        QVERIFY(m_model->isAllTaskFinished());

        const auto registrations = VX::Test::requestsTo(server(), kRegister);
        QCOMPARE(registrations.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(registrations.first().body).object();
        // The directory was passed as "/课件/" and is registered without its trailing slash, while
        // the net path joins it to the name as "/课件/lesson.pdf".
        QCOMPARE(body.value("upload_dir").toString(), QStringLiteral("/课件"));
        QCOMPARE(body.value("filename").toString(), QStringLiteral("lesson.pdf"));
        QCOMPARE(body.value("md5").toString(), md5Of(content));
        QCOMPARE(body.value("file_size").toDouble(), double(content.size()));
        QCOMPARE(m_model->taskAt(0)->md5, md5Of(content));
        const auto uploads = VX::Test::requestsTo(server(), kUpload);
        QCOMPARE(uploads.size(), 1);
        QCOMPARE(uploads.first().body.size(), content.size());
        QCOMPARE(uploads.first().headerValues("X-Vorda-Filepath"), QList<QByteArray>{QStringLiteral("/课件/lesson.pdf").toUtf8()});
    }

    void registrationCodes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("errorType");
        QTest::addColumn<int>("actionState");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<int>("logouts");
        const QString net = QStringLiteral("/r.pdf");
        // Held already: the task is complete with no error and no byte sent.
        QTest::newRow("already held") << 200 << registration(0, net) << 0 << int(Model::ActionComplete) << false << 0;
        // Error 6 offers Delete instead of Retry, unlike the other failures in this table.
        QTest::newRow("rejected name") << 200 << registration(35, net) << 6 << int(Model::ActionDelete) << false << 0;
        QTest::newRow("unreadable answer") << 200 << QByteArray("<html>") << 10 << int(Model::ActionRetry) << false << 0;
        // Codes 7 and 56 also end the session, so each expects one logout besides the usual retry
        // state.
        QTest::newRow("signed out") << 200 << registration(7, net) << 10 << int(Model::ActionRetry) << false << 1;
        QTest::newRow("account gone") << 200 << registration(56, net) << 10 << int(Model::ActionRetry) << false << 1;
        QTest::newRow("HTTP 500") << 500 << QByteArray() << 10 << int(Model::ActionRetry) << false << 0;
        QTest::newRow("not held: send it") << 200 << registration(1, net) << 0 << int(Model::ActionComplete) << true << 0;
    }

    void registrationCodes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(int, errorType);
        QFETCH(int, actionState);
        QFETCH(bool, sent);
        QFETCH(int, logouts);
        const QByteArray content("registered");
        scriptStore(content);
        server().setReply(kRegister, HttpScript::text(status, answer));
        QSignalSpy finished(m_model.get(), &Model::oneTaskFinished);
        m_model->addTask(QStringLiteral("/"), write(QStringLiteral("r.pdf"), content));
        // The action alone is not enough. A waiting row already shows Delete, so the error type
        // must match too, and for a completed row the finished signal has to have come once.
        QTRY_VERIFY_WITH_TIMEOUT(action(0) == actionState && m_model->taskAt(0)->errorType() == errorType
                                     && (actionState != int(Model::ActionComplete) || finished.count() == 1),
                                 10000);
        // Gives a transfer that should not start time to show up before the requests are counted.
        QTest::qWait(50);
        QCOMPARE(requestsTo(kAskAuth), sent ? 1 : 0);
        QCOMPARE(m_window.logouts.size(), logouts);
        if (errorType != 0) {
            QCOMPARE(at(0, 4, Qt::DisplayRole).toString(), m_model->taskAt(0)->errMsg());
            // Error text is drawn in this red. Without an error the role returns an invalid value,
            // so the view keeps its own colour.
            QCOMPARE(at(0, 4, Qt::ForegroundRole).value<QColor>(), QColor(255, 79, 79));
        } else {
            QVERIFY(!at(0, 4, Qt::ForegroundRole).isValid());
        }
    }

    void failedTransferAsksForRetry_data()
    {
        QTest::addColumn<QByteArray>("endpoint");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("errorType");
        QTest::addColumn<QString>("text");
        // The failure strikes either at the first store request or at the one that carries the
        // bytes. Both must end in the same error type and text.
        QTest::newRow("no reason given") << kAskAuth << j("{'code':3}") << 10 << "网络错误，请重试";
        QTest::newRow("not an answer") << kUpload << QByteArray("<html>") << 10 << "网络错误，请重试";
        QTest::newRow("a refusal with the service's reason") << kUpload << j("{'code':25,'msg':'无法保存文件'}") << 10
                                                              << "网络错误，请重试";
    }

    // A transfer the library ends with -1, whatever the service answered: the row says it is a
    // network error and offers a retry.
    void failedTransferAsksForRetry()
    {
        QFETCH(QByteArray, endpoint);
        QFETCH(QByteArray, answer);
        QFETCH(int, errorType);
        QFETCH(QString, text);
        const QByteArray content("retry me");
        const QString path = write(QStringLiteral("again.docx"), content);
        scriptStore(content);
        // The store refuses the first time.
        server().setReply(endpoint, HttpScript::text(200, answer));
        server().setReply(kRegister, HttpScript::text(200, registration(1, QStringLiteral("/again.docx"))));
        m_model->addTask(QStringLiteral("/"), path);
        QTRY_COMPARE_WITH_TIMEOUT(action(0), int(Model::ActionRetry), 10000);
        QCOMPARE(m_model->taskAt(0)->errorType(), errorType);
        QCOMPARE(at(0, Model::ColumnSize, Qt::DisplayRole).toString(), text);
        QCOMPARE(at(0, Model::ColumnSize, Qt::ForegroundRole).value<QColor>(), QColor(255, 79, 79));
        // A failed task still counts as unfinished, since a retry can bring it back.
        QVERIFY(!m_model->isAllTaskFinished());

        // Puts the good answers back before the retry, or the second attempt would fail in the
        // same way.
        scriptStore(content);
        QSignalSpy finished(m_model.get(), &Model::oneTaskFinished);
        m_model->retryTask(0);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        // A retry starts over with the registration instead of resuming the transfer, hence two
        // requests for one file. The earlier error is cleared when it succeeds.
        QCOMPARE(requestsTo(kRegister), 2);
        QCOMPARE(action(0), int(Model::ActionComplete));
        QCOMPARE(m_model->taskAt(0)->errorType(), 0);
        QVERIFY(at(0, Model::ColumnSize, Qt::DisplayRole).toString() != text);
    }

    void failedStartAsksForRetry()
    {
        const QByteArray content("vanishing");
        const QString path = write(QStringLiteral("gone.pdf"), content);
        server().setReply(kRegister, HttpScript::text(200, registration(1, QStringLiteral("/gone.pdf"))));
        // The file goes right after it was hashed: the library cannot take it.
        m_model->setDigestFunction([](const QString& localPath) {
            // The digest is taken before the file is removed, so hashing and registration succeed
            // and the failure falls on the start of the transfer.
            const Model::FileDigest digest = Model::digestFile(localPath);
            QFile::remove(localPath);
            return digest;
        });
        m_model->addTask(QStringLiteral("/"), path);
        QTRY_COMPARE_WITH_TIMEOUT(action(0), int(Model::ActionRetry), 10000);
        // uploadFile refuses the missing file, so the row goes to Retry without a single request
        // to the store.
        QVERIFY(LogCapture::count(QStringLiteral("uploadFile failed item netPath::item->netPath()=/gone.pdf")) == 1);
        QCOMPARE(requestsTo(kAskAuth), 0);
    }

    void digestOffTheGuiThread()
    {
        const QByteArray content("slow hash");
        const QString path = write(QStringLiteral("slow.pdf"), content);
        server().setReply(kRegister, HttpScript::text(200, registration(0, QStringLiteral("/slow.pdf"))));
        // Shared pointers, captured by value: the function runs on another thread and may still
        // hold them when the test's own locals are gone.
        auto gate = std::make_shared<QSemaphore>();
        auto hashThread = std::make_shared<std::atomic<QThread*>>(nullptr);
        m_model->setDigestFunction([gate, hashThread](const QString& localPath) {
            hashThread->store(QThread::currentThread());
            // Keeps the hash from ending until the test has removed the row, which fixes the order
            // of the two events.
            gate->acquire();
            return Model::digestFile(localPath);
        });
        m_model->addTask(QStringLiteral("/"), path);
        // Removed while its file is hashed: it is never registered.
        m_model->remove(0);
        gate->release();
        // The hash still runs after the removal. The wait that follows gives its late result time
        // to arrive, and the missing registration shows that it was dropped.
        QTRY_VERIFY(hashThread->load() != nullptr);
        QVERIFY(hashThread->load() != qApp->thread());
        QTest::qWait(100);
        QCOMPARE(requestsTo(kRegister), 0);

        // Unreadable by the time it is hashed.
        m_model->setDigestFunction([](const QString&) { return Model::FileDigest(); });
        m_model->addTask(QStringLiteral("/"), path);
        QTRY_COMPARE_WITH_TIMEOUT(m_model->taskAt(0)->errorType(), 1, 5000);
        QCOMPARE(requestsTo(kRegister), 0);
    }

    void fileChangedWhileHashed_data()
    {
        QTest::addColumn<qint64>("newSize");
        QTest::addColumn<int>("errorType");
        // From 100 to 5000 bytes is allowed, and the registration must carry the 5000. The other
        // two rows end in the errors for too large and empty, with nothing registered.
        QTest::newRow("grew a little") << qint64(5000) << 0;
        QTest::newRow("grew past the limit") << qint64(101) * 1024 * 1024 << 4;
        QTest::newRow("emptied") << qint64(0) << 3;
    }

    void fileChangedWhileHashed()
    {
        QFETCH(qint64, newSize);
        QFETCH(int, errorType);
        const QString path = write(QStringLiteral("moving.pdf"), QByteArray(100, 'm'));
        server().setReply(kRegister, HttpScript::text(200, registration(0, QStringLiteral("/moving.pdf"))));
        auto changed = std::make_shared<std::atomic<bool>>(false);
        m_model->setDigestFunction([changed, newSize](const QString& localPath) {
            // exchange returns the old value, so the file is changed in the first run only. If the
            // model hashes again, it finds the file settled at its new size.
            if (!changed->exchange(true)) {
                QFile file(localPath);
                // ReadWrite keeps the existing bytes; WriteOnly would empty the file before the
                // resize.
                file.open(QIODevice::ReadWrite);
                file.resize(newSize);
            }
            return Model::digestFile(localPath);
        });
        m_model->addTask(QStringLiteral("/"), path);
        if (errorType == 0) {
            QTRY_VERIFY_WITH_TIMEOUT(m_model->taskAt(0)->finished, 5000);
            const auto registrations = VX::Test::requestsTo(server(), kRegister);
            QCOMPARE(registrations.size(), 1);
            // The size found while hashing counts, not the 100 bytes the file had when it was
            // added.
            QCOMPARE(QJsonDocument::fromJson(registrations.first().body).object().value("file_size").toDouble(),
                     double(newSize));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(m_model->taskAt(0)->errorType(), errorType, 10000);
            QCOMPARE(requestsTo(kRegister), 0);
        }
    }

    void removeAndCancel()
    {
        QSignalSpy removed(m_model.get(), &Model::oneTaskRemoved);
        QSignalSpy count(m_model.get(), &Model::sigItemListChanged);
        QSignalSpy allDone(m_model.get(), &Model::allTaskFinished);

        // An invalid task.
        m_model->addTask(QStringLiteral("/"), write(QStringLiteral("empty.pdf"), QByteArray()));
        // An empty file is refused inside addTask itself, with no need for the event loop. The row
        // stays in the list to show its error.
        QCOMPARE(m_model->taskAt(0)->errorType(), 3);
        // A refused task does not count as finished. The signal comes once removing it leaves the
        // list empty.
        QCOMPARE(allDone.count(), 0);
        m_model->remove(0);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.last().first().toString(), QStringLiteral("/empty.pdf"));
        QCOMPARE(count.last().first().toInt(), 0);
        QCOMPARE(allDone.count(), 1);

        // A transfer under way: cancelled, and the valid task is reported too.
        const QByteArray content(8 * 1024 * 1024, 'u');
        scriptStore(content);
        // 400 spaces and the 10 bytes of JSON go out in pieces of 10 every 50 ms, so the answer
        // takes about two seconds. The transfer is still open when the row is removed.
        HttpScript slow = HttpScript::text(200, QByteArray(400, ' ') + "{\"code\":0}");
        slow.chunkSize = 10;
        slow.slowIntervalMs = 50;
        server().setReply(kUpload, slow);
        server().setReply(kRegister, HttpScript::text(200, registration(1, QStringLiteral("/big.mp4"))));
        const QString big = write(QStringLiteral("big.mp4"), content);
        m_model->addTask(QStringLiteral("/"), big);
        // Progress above 0 shows that the library has the transfer, so remove has to cancel it and
        // not merely drop a row.
        QTRY_VERIFY_WITH_TIMEOUT(m_model->taskAt(0)->progress > 0, 10000);
        m_model->remove(0);
        QCOMPARE(m_model->rowCount(), 0);
        QCOMPARE(removed.count(), 2);
        QCOMPARE(removed.last().first().toString(), QStringLiteral("/big.mp4"));
        QTest::qWait(100);
        // fetch_meta follows a completed upload, so no request for it means the transfer was
        // really stopped.
        QCOMPARE(requestsTo(kFetchMeta), 0);

        // Sending as far as the list knows, but the library has nothing to stop: it stays.
        server().setReply(kRegister, HttpScript::text(200, QByteArray()));
        // A fixed digest with the file's true length of 4 bytes, so no real hashing takes part in
        // this step.
        m_model->setDigestFunction([](const QString&) { return Model::FileDigest{QStringLiteral("00"), 4}; });
        const QString kept = write(QStringLiteral("kept.pdf"), "kept");
        m_model->addTask(QStringLiteral("/"), kept);
        // Sets the progress by hand without letting the event loop run, so the model takes the
        // task for a running transfer that the uploader knows nothing about.
        m_model->setTaskProgress(m_model->taskAt(0), 50);
        // Has to be announced before remove, which logs the failed cancel. QtTest also fails the
        // test if the announced message does not come.
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("cancel upload failed : ") + kept));
        m_model->remove(0);
        // When the cancel fails the row is kept and no removal is reported, so the list does not
        // lose sight of a transfer that might still run.
        QCOMPARE(m_model->rowCount(), 1);
        QCOMPARE(removed.count(), 2);
    }

    // At a sign-out every task goes, whatever it waits for: a transfer under way is cancelled,
    // a registration on its way starts nothing when its answer comes, and a hash that ends
    // later finds nothing to do.
    void resetEndsEveryTask()
    {
        QSignalSpy removed(m_model.get(), &Model::oneTaskRemoved);
        QSignalSpy count(m_model.get(), &Model::sigItemListChanged);

        const QByteArray content(8 * 1024 * 1024, 'r');
        scriptStore(content);
        HttpScript slowUpload = HttpScript::text(200, QByteArray(400, ' ') + "{\"code\":0}");
        slowUpload.chunkSize = 10;
        slowUpload.slowIntervalMs = 50;
        server().setReply(kUpload, slowUpload);
        server().setReply(kRegister, HttpScript::text(200, registration(1, QStringLiteral("/sending.mp4"))));
        m_model->addTask(QStringLiteral("/"), write(QStringLiteral("sending.mp4"), content));
        // The first task has to be past its registration before the next line changes the
        // registration answer for the second one.
        QTRY_VERIFY_WITH_TIMEOUT(m_model->taskAt(0)->progress > 0, 10000);

        HttpScript slowRegistration = HttpScript::text(200, registration(1, QStringLiteral("/registering.pdf")));
        // The answer is 51 bytes long, so pieces of 8 every 60 ms make 7 pieces and roughly 0.4
        // seconds. The reset falls inside that time.
        slowRegistration.chunkSize = 8;
        slowRegistration.slowIntervalMs = 60;
        server().setReply(kRegister, slowRegistration);
        m_model->addTask(QStringLiteral("/"), write(QStringLiteral("registering.pdf"), "registering"));
        // Two, because the first file was registered as well. The second registration is now at
        // the server with its answer still on the way.
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(kRegister), 2, 5000);

        auto gate = std::make_shared<QSemaphore>();
        // The third task stays in its hash until the gate opens, so the three rows stand in three
        // different phases: sending, registering and hashing.
        m_model->setDigestFunction([gate](const QString& path) {
            gate->acquire();
            return Model::digestFile(path);
        });
        m_model->addTask(QStringLiteral("/"), write(QStringLiteral("hashing.pdf"), "hashing"));
        QCOMPARE(m_model->rowCount(), 3);

        m_model->reset();
        QCOMPARE(m_model->rowCount(), 0);
        // One removal is reported for each row, and the list is already empty when reset returns.
        QCOMPARE(removed.count(), 3);
        QCOMPARE(count.last().first().toInt(), 0);
        // Opened after the reset, so the digest ends for a task that no longer exists.
        gate->release();
        // Longer than the slow registration answer needs, so both late results have arrived before
        // the counts are checked.
        QTest::qWait(800);
        QCOMPARE(m_model->rowCount(), 0);
        // Only the first file ever reached the store, and it was never confirmed.
        QCOMPARE(requestsTo(kAskAuth), 1);
        QCOMPARE(requestsTo(kFetchMeta), 0);
        QCOMPARE(requestsTo(kRegister), 2);
    }

    void oldRegistrationAnswerIgnored()
    {
        const QByteArray content("registered twice");
        scriptStore(content);
        // Registration answers trickle in over about half a second.
        HttpScript slow = HttpScript::text(200, registration(24, QStringLiteral("/again.pdf")));
        slow.chunkSize = 8;
        slow.slowIntervalMs = 60;
        server().setReply(kRegister, slow);
        const QString path = write(QStringLiteral("again.pdf"), content);
        m_model->addTask(QStringLiteral("/"), path);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(kRegister), 1, 5000);
        // Removed and added again while the first answer is on its way.
        m_model->remove(0);
        QSignalSpy finished(m_model.get(), &Model::oneTaskFinished);
        // Same path and same name, so the new task has the net path the old answer carries.
        // Matching by net path alone would pick the wrong task.
        m_model->addTask(QStringLiteral("/"), path);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QTest::qWait(200);
        // One transfer, started by the new task's own answer.
        QCOMPARE(requestsTo(kRegister), 2);
        QCOMPARE(requestsTo(kAskAuth), 1);
        QCOMPARE(m_model->rowCount(), 1);
        QVERIFY(m_model->taskAt(0)->isValid());
        // Logged once, for the answer that belonged to the removed task; the second answer found
        // its own.
        QCOMPARE(LogCapture::count(QStringLiteral("upload item not found")), 1);
    }

    void sameNetPathAgain()
    {
        const QByteArray content("twice");
        const QString path = write(QStringLiteral("twice.pdf"), content);
        // The registration answer waits: the task is still on its way.
        HttpScript hold = HttpScript::text(200, registration(0, QStringLiteral("/twice.pdf")));
        hold.chunkSize = 4;
        hold.slowIntervalMs = 40;
        server().setReply(kRegister, hold);
        QSignalSpy count(m_model.get(), &Model::sigItemListChanged);
        m_model->addTask(QStringLiteral("/"), path);
        // The digest comes back through the event loop, the registration after it.
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(kRegister), 1, 5000);
        // A task on its way is not added twice: no new row, no second count signal and, once it
        // has finished, still a single registration.
        m_model->addTask(QStringLiteral("/"), path);
        QCOMPARE(m_model->rowCount(), 1);
        QCOMPARE(count.count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(m_model->taskAt(0)->finished, 10000);
        QCOMPARE(requestsTo(kRegister), 1);

        // Finished: added again, it is sent again.
        server().setReply(kRegister, HttpScript::text(200, registration(0, QStringLiteral("/twice.pdf"))));
        QSignalSpy finished(m_model.get(), &Model::oneTaskFinished);
        m_model->addTask(QStringLiteral("/"), path);
        // A finished task is started again in place, so there is a new registration but still one
        // row.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
        QCOMPARE(requestsTo(kRegister), 2);
        QCOMPARE(m_model->rowCount(), 1);

        // Another file under the same name re-arms the failed task.
        m_model->taskAt(0)->setErrorType(10);
        // write replaces the file's content, and the new size of 7 bytes for "changed" proves that
        // the task took on the new file and not the old size of 5.
        m_model->addTask(QStringLiteral("/"), write(QStringLiteral("twice.pdf"), "changed"));
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(kRegister), 3, 5000);
        QCOMPARE(m_model->taskAt(0)->size, qint64(7));

        // A missing file adds nothing; a new file goes to the front.
        m_model->addTask(QStringLiteral("/"), m_files.path() + QStringLiteral("/nothing.pdf"));
        QCOMPARE(m_model->rowCount(), 1);
        // New rows go in at index 0, so the earlier task moves to row 1 and a row number kept from
        // before is out of date.
        m_model->addTask(QStringLiteral("/截图/"), write(QStringLiteral("shot.png"), "png"));
        QCOMPARE(m_model->rowCount(), 2);
        QCOMPARE(m_model->taskAt(0)->netPath(), QStringLiteral("/截图/shot.png"));
        QCOMPARE(m_model->findTaskByNetPath(QStringLiteral("/twice.pdf")), m_model->taskAt(1));
        // The lookup is case-sensitive: paths that differ only in case are different tasks.
        QVERIFY(!m_model->findTaskByNetPath(QStringLiteral("/TWICE.pdf")));
    }

    void progressReports()
    {
        server().setReply(kRegister, HttpScript::text(200, QByteArray()));
        // The event loop does not run in this test, so neither a digest result nor a registration
        // answer can disturb the progress values set by hand.
        m_model->setDigestFunction([](const QString&) { return Model::FileDigest{QStringLiteral("00"), 3}; });
        const QString path = write(QStringLiteral("p.pdf"), "abc");
        m_model->addTask(QStringLiteral("/"), path);
        // Created after addTask, so it counts only the changes made by the progress calls below.
        QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
        m_model->updateProgressByLocalPath(path, 30);
        // A repeated value changes nothing and sends no signal, so the view is not redrawn for it.
        m_model->updateProgressByLocalPath(path, 30);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(at(0, 3, Qt::DisplayRole).toString(), QStringLiteral("30%"));
        // Three reports that must leave the row alone: an empty path, the value -2 with which the
        // uploader ends a cancelled upload, and a path that is not in the list.
        m_model->updateProgressByLocalPath(QString(), 40);
        m_model->updateProgressByLocalPath(path, -2);
        m_model->updateProgressByLocalPath(m_files.path() + "/other.pdf", 40);
        QCOMPARE(changed.count(), 1);
        // Unlike -2, the value -1 is a failed transfer: the row gets error type 10 and offers
        // Retry.
        m_model->updateProgressByLocalPath(path, -1);
        QCOMPARE(m_model->taskAt(0)->errorType(), 10);
        QCOMPARE(action(0), int(Model::ActionRetry));
    }

    void sizeTexts_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("progress");
        QTest::addColumn<QString>("text");
        QTest::newRow("waiting") << qint64(13107200) << 0 << "等待上传";
        // 13107200 bytes are 12.5 MB, and 40 percent of that is 5.0.
        QTest::newRow("40 percent") << qint64(13107200) << 40 << "5.0/12.5MB";
        // 10 bytes would round to 0.0 KB, so the total is shown as 1.0 KB and the sent part is
        // taken from that: 50 percent gives 0.5.
        QTest::newRow("small") << qint64(10) << 50 << "0.5/1.0KB";
        QTest::newRow("done") << qint64(2048) << 100 << "2.0/2.0KB";
        // A progress above 100 is out of range and gives an empty text.
        QTest::newRow("beyond 100") << qint64(2048) << 101 << "";
    }

    void sizeTexts()
    {
        QFETCH(qint64, size);
        QFETCH(int, progress);
        QFETCH(QString, text);
        UploadFileInfoItem task(QStringLiteral("/tmp/x.pdf"), QStringLiteral("/x.pdf"));
        task.size = size;
        task.progress = progress;
        QCOMPARE(Model::sizeText(task), text);
    }

    void withoutUploader()
    {
        // Undoes the sign-in from init, so the model created here finds no uploader when it
        // connects.
        VX::FileSystemUploader::release();
        VX::UserConfig::DestroyInstance();
        Model model;
        // The message comes from createConnections, so it must be announced first. The model stays
        // usable without the connection.
        QTest::ignoreMessage(QtCriticalMsg, "FileSystemHttpHelper::uploadFileReply connect filesystem uploader signal failed!");
        model.createConnections();
        // Registered, but nobody is signed in to send it: the user retries later.
        server().setReply(kRegister, HttpScript::text(200, registration(1, QStringLiteral("/alone.pdf"))));
        model.addTask(QStringLiteral("/"), write(QStringLiteral("alone.pdf"), "alone"));
        // Hashing and registration work without an uploader. Code 1 then asks for a transfer that
        // cannot start, and the task falls back to Retry instead of waiting forever.
        QTRY_COMPARE_WITH_TIMEOUT(model.data(model.index(0, 0), Qt::UserRole + 1).toInt(), int(Model::ActionRetry), 5000);
        QCOMPARE(requestsTo(kAskAuth), 0);
    }

    void emptyListIsFinishedAndShared()
    {
        // With no tasks there is nothing left to do, so an empty list counts as finished.
        QVERIFY(m_model->isAllTaskFinished());
        QCOMPARE(m_model->columnCount(), 6);
        // taskAt returns null for a row that does not exist, so callers have to check before using
        // the result.
        QVERIFY(!m_model->taskAt(0));
        QCOMPARE(Model::instance(), Model::instance());
    }
};

VX_TEST_MAIN(TestFileSystemUploadTableModel)
#include "tst_filesystemuploadtablemodel.moc"
