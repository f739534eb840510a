/*
 * Runs the classroom window in replay mode against a local HTTP server that serves the record and
 * a scripted player that stands in for the SDK's. A test opens a window for a course and waits
 * until the opener lambda has stored its RoomParam in m_opened. It then plays the SDK's part by
 * firing room events such as reading, read, playing, seek done and finished, and compares panels,
 * mask, player calls, server requests and the saved position. The server, the player and m_opened
 * are shared by the tests, so init() must reset them and cleanup() must close the window before
 * the next test starts.
 */
#include "apitestserver.h"
#include "grabsupport.h"
#include "logcapture.h"
#include "testenvironment.h"

#include "../windowtestsupport.h"

#include "base/fileutility.h"
#include "base/widgets/custommsgbox.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/canvas/mm/toolbar/mmmasklayer.h"
#include "kevrin/classroomwindow/canvas/mm/toolbar/mmtoolbarslider.h"
#include "kevrin/classroomwindow/canvas/mm/toolbar/mmtoolbarview.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/classroomwindow/launcher/classroomlauncher.h"
#include "kevrin/classroomwindow/replay/replaydownloadfailpanel.h"
#include "kevrin/classroomwindow/replay/replaydownloadpanel.h"
#include "kevrin/classroomwindow/replay/replayfilename.h"
#include "kevrin/classroomwindow/replay/replayrecord.h"
#include "kevrin/room/kvkeyplan.h"
#include "kevrin/room/synctypeconvert.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QScopeGuard>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// QFETCH and addColumn need the type known to QMetaType; failThenReload_data uses it as a column.
Q_DECLARE_METATYPE(VX::Test::HttpScript)

using ClassroomTest::settle;
using ClassroomTest::text;
using VX::ClassroomWindow;
using VX::MMMaskLayer;
using VX::Test::HttpScript;

namespace {

// The signed-in user, whom the statistic events must name. The player is opened under another uid,
// which entryCheck compares.
constexpr uint kLocalUid = 4100;
constexpr uint kRoomId = 8120;
// An upper limit, not a delay: the waiting macros return as soon as their condition holds.
constexpr int kWaitMs = 30000;
const QByteArray kRecordPath = "/records/rep.rec";
// 18 + 4000 = 4018 bytes, enough for a reply to stall part-way and leave a progress value strictly
// between 0 and 100.
const QByteArray kRecordBody = QByteArray("VXREC-test-record-") + QByteArray(4000, 'r');

// A player that records what the window asks and answers as the test says.
class ScriptedPlayer : public OrvixSdk::IReplayPlayer {
public:
    QList<unsigned int> seeks;
    int pauses = 0;
    int resumes = 0;
    int state = OrvixSdk::REPLAY_STATE_PLAYING;
    // What Seek() answers. 0 means the seek was accepted and its done notice will follow;
    // failedSeek sets 3 to have it refused on the spot.
    int seekResult = 0;

    // Only notes the request: neither state nor position changes and no notice is sent. A test has
    // to fire on_rep_seek_notify itself, which lets it look at the window while the seek is still
    // running. Refused calls are noted as well.
    int Seek(unsigned int position_ms) override
    {
        seeks << position_ms;
        return seekResult;
    }
    // Moves the state as a real pause would, so the next toggle of the window reads PAUSED and
    // calls Resume().
    int Pause() override
    {
        ++pauses;
        state = OrvixSdk::REPLAY_STATE_PAUSED;
        return 0;
    }
    int Resume() override
    {
        ++resumes;
        state = OrvixSdk::REPLAY_STATE_PLAYING;
        return 0;
    }
    int GetState() override { return state; }
};

QString md5(const QByteArray& bytes) { return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()); }

// False as well when fewer bytes than given were accepted. The file is closed when it leaves
// scope, so the content is there for the window once this returns.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A missing file and an empty one both give an empty array, so compare with non-empty content
// where the difference matters.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Delivers one SDK event to the window and settles, so callers can compare right after it. A
// failed QVERIFY in here leaves only this helper: the failure is recorded, but the calling test
// runs on.
void fire(std::function<void(OrvixSdk::IWBZoneEvent*)> call)
{
    QVERIFY(VX::Test::OrvixDriver::fireRoomEvent(std::move(call)));
    settle();
}

// A document courseware as the record's key-value change brings it.
void addCourseware(quint16 id)
{
    VX::CoursewareInfo info = ClassroomTest::courseware(id, VX::CoursewarePdf, 5, QStringLiteral("notes.pdf"));
    info.net_path = QStringLiteral("/d/notes.pdf");
    info.original_file_url = QStringLiteral("http://files/d/notes.pdf");
    const QByteArray bytes = VX::serializeSyncCmd(VX::CoursewareBaseWidget::metaCommandOf(info));
    // The bytes are captured by value because the call is moved into the driver and must not
    // depend on this function's locals. The callback wants a writable pointer, hence the copy
    // inside.
    fire([id, bytes](OrvixSdk::IWBZoneEvent* e) {
        QByteArray copy = bytes;
        e->on_kv_op_notify(OrvixSdk::KV_OPERATION_SET, VX::KVKeyPlan::coursewareMetaKey(id),
                           reinterpret_cast<unsigned char*>(copy.data()), copy.size());
    });
}

// Null when the canvas has no courseware with this id, since value() then gives a null pointer,
// and also when the view there is of another type.
ClassroomTest::StandInView* standIn(ClassroomWindow* window, quint16 id)
{
    return dynamic_cast<ClassroomTest::StandInView*>(window->canvasView()->coursewares().value(id));
}

// Null counts as not shown. The download and failure panels are gone after the read notice, so
// their accessors can return null in the middle of a test.
bool isShown(QWidget* widget) { return widget && widget->isVisible(); }

// Searches the whole child tree of the window. The order of the texts is not meaningful; callers
// only ask whether one is contained.
QStringList toasts(QWidget* window)
{
    QStringList texts;
    for (auto* toast : window->findChildren<VX::ToastWidget*>())
        texts << toast->text();
    return texts;
}

} // namespace

// Each test opens its own window between init() and cleanup(). The members below outlive the
// windows, because the opener hands out a pointer to m_player and the lambda writes into m_opened.
class TestReplayControl : public QObject {
    Q_OBJECT

private:
    // Must stay above m_server: members are initialised in the order of declaration, and the
    // reference is taken from this object.
    ClassroomTest::Services m_services;
    VX::Test::HttpServer& m_server = m_services.server();
    ScriptedPlayer m_player;
    // One entry for each time the window asked for a player, refused opens included. Its size is
    // how tests tell that the record was accepted and handed on.
    QList<OrvixSdk::RoomParam> m_opened;
    // Makes the opener answer null, as for a file the player cannot open.
    bool m_openNull = false;

    // A course whose URL and MD5 fit the served record, so by default one download succeeds. Tests
    // change single fields to break one condition at a time.
    VX::CourseInfo course(const QString& id = QStringLiteral("rep-1")) const
    {
        VX::CourseInfo c;
        c.course_id = id;
        c.room_id = kRoomId;
        c.course_name = QStringLiteral("Waves");
        // 600 s after the start time 1600000000 that the read notices pass, which is where the key
        // mark of 600 in readNotice comes from.
        c.course_time = 1600000600;
        c.isrecord = 1;
        c.recordurl = m_server.url(QString::fromLatin1(kRecordPath));
        c.record_md5 = md5(kRecordBody);
        return c;
    }

    QString replayDir() const { return VX::UserConfig::GetInstance()->GetReplayDir(); }

    // Enters replay mode and returns without waiting for the hash check or the download. Null when
    // no window came up. The fixed size keeps geometry and pictures comparable.
    ClassroomWindow* openReplay(const VX::CourseInfo& c)
    {
        ClassroomWindow::EnterRoom(c, QString(), true);
        ClassroomWindow* window = ClassroomWindow::currentWindow();
        if (window)
            window->resize(1280, 800);
        return window;
    }

    // Counts since the last clearRequests(), which init() calls, so requests of an earlier test do
    // not add up.
    int requestsOn(const QByteArray& path) const
    {
        int n = 0;
        for (const auto& request : m_server.requests())
            n += request.path == path ? 1 : 0;
        return n;
    }

    // The latest matching request wins. Without one the object is empty, so callers read numbers
    // with toInt(-1) where a missing field must not pass for 0.
    QJsonObject lastBodyOn(const QByteArray& path) const
    {
        QJsonObject body;
        for (const auto& request : m_server.requests()) {
            if (request.path == path)
                body = QJsonDocument::fromJson(request.body).object();
        }
        return body;
    }

    // Statistic events "the replay was opened" of the signed-in user.
    int openEvents() const
    {
        int n = 0;
        for (const auto& request : m_server.requests()) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            // All three must fit: the path, the event number and the user. The path alone is not
            // enough, as the event number is checked inside the body.
            n += request.path == VX::Test::apiPath(55) && body.value(QStringLiteral("EventID")).toInt() == 10019 &&
                         body.value(QStringLiteral("UID")).toInt() == int(kLocalUid)
                     ? 1
                     : 0;
        }
        return n;
    }

    // The window opened, the file downloaded if needed, and the player read the file.
    ClassroomWindow* openReady(const VX::CourseInfo& c)
    {
        ClassroomWindow* window = openReplay(c);
        if (!window)
            return nullptr;
        // The read notice may only come after the player was opened; firing it earlier would
        // describe a file nobody has read.
        if (!QTest::qWaitFor([this] { return !m_opened.isEmpty(); }, kWaitMs))
            return nullptr;
        // 3723500 ms is 1 h 2 min 3.5 s. From here on the mask is up and a saved position, if
        // there is one, has already led to a seek.
        fire([](OrvixSdk::IWBZoneEvent* e) { e->on_rep_read_notify(3723500, 1600000000); });
        return window;
    }

    // Seeds a position before the window opens, in the same database file the window keeps in the
    // replay folder. An existing row of the same course is replaced, as course_id is the primary
    // key.
    void saveRow(const QString& id, int pos)
    {
        {
            // A named connection of its own, so the default one is left alone. The block ends
            // before removeDatabase() because Qt requires that no QSqlDatabase or QSqlQuery still
            // uses a connection being removed.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
            db.setDatabaseName(QDir(replayDir()).filePath(QStringLiteral("replay_record")));
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("create table if not exists replay_record(course_id varchar PRIMARY KEY, pos integer)")));
            query.prepare(QStringLiteral("insert or replace into replay_record values(?, ?)"));
            query.addBindValue(id);
            query.addBindValue(pos);
            QVERIFY(query.exec());
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("seed"));
    }

    // The stored position of a course; -1 without a row.
    int storedPos(const QString& id) const
    {
        int pos = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
            db.setDatabaseName(QDir(replayDir()).filePath(QStringLiteral("replay_record")));
            if (db.open()) {
                QSqlQuery query(db);
                query.prepare(QStringLiteral("select pos from replay_record where course_id = ?"));
                query.addBindValue(id);
                if (query.exec() && query.next())
                    pos = query.value(0).toInt();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("peek"));
        return pos;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_services.startAnsweringEmpty());
        ClassroomTest::installStandInViews();
        QVERIFY(VX::Test::applySkin());
        // Replaces the opening of the real player. The parameters are noted before the answer is
        // chosen, so a refused open shows up in m_opened too.
        ClassroomWindow::setReplayOpener([this](OrvixSdk::IZoneFrame*, const OrvixSdk::RoomParam& param) {
            m_opened << param;
            return m_openNull ? nullptr : static_cast<OrvixSdk::IReplayPlayer*>(&m_player);
        });
    }

    void cleanupTestCase()
    {
        // The lambda holds this object, so it is taken out before the object goes away.
        ClassroomWindow::setReplayOpener(nullptr);
        m_services.stop();
    }

    void init()
    {
        // Signing in comes first: the replay folder is asked from the user configuration in the
        // next lines.
        QVERIFY(ClassroomTest::signIn(kLocalUid, QStringLiteral("13800000041"), QStringLiteral("Rae")));
        // Drops records and the position database of the previous test. A leftover matching file
        // would open without a download and upset the request counts.
        QDir(replayDir()).removeRecursively();
        QVERIFY(QDir().mkpath(replayDir()));
        m_server.clearRequests();
        m_server.setReply(kRecordPath, HttpScript::text(200, kRecordBody));
        // The answer to opening a play record. Its id 7 is what playRecordId() must show and what
        // the closing report must send back.
        m_server.setReply(VX::Test::apiPath(21), HttpScript::text(200, "{\"code\":0,\"msg\":\"\",\"play_record_id\":7}"));
        // Puts state back to playing, seekResult to 0 and empties the call lists, since m_player
        // is one object for all tests.
        m_player = ScriptedPlayer();
        m_opened.clear();
        m_openNull = false;
    }

    void cleanup()
    {
        // The window goes before the configuration: closing it still stores a position in the
        // replay folder.
        ClassroomTest::closeOpenWindow();
        VX::UserConfig::DestroyInstance();
    }

    // One name for the entry check and the download: plain ids stay readable, everything
    // else is a digest, and the path never leaves the replay folder.
    void fileNames_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("plain");
        QTest::newRow("letters digits _ -") << QStringLiteral("Course_9-x") << true;
        // 64 is the longest id kept as it is; the next row, one character longer, must already
        // turn into a digest.
        QTest::newRow("64 characters") << QString(64, QLatin1Char('a')) << true;
        QTest::newRow("65 characters") << QString(65, QLatin1Char('a')) << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("parent") << QStringLiteral("../../etc/x") << false;
        QTest::newRow("dot") << QStringLiteral("a.b") << false;
        QTest::newRow("separator") << QStringLiteral("a/b") << false;
        QTest::newRow("backslash") << QStringLiteral("a\\b") << false;
        QTest::newRow("space") << QStringLiteral("a b") << false;
        QTest::newRow("unicode") << QStringLiteral("课程") << false;
    }

    void fileNames()
    {
        QFETCH(QString, id);
        QFETCH(bool, plain);
        const QString name = VX::replayFileName(id);
        if (plain) {
            QCOMPARE(name, id + QStringLiteral(".rec"));
        } else {
            // 40 lower-case hex digits and the suffix, so nothing of the id, such as a separator
            // or dots, can reach the path.
            QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{40}\\.rec$")).match(name).hasMatch(), qPrintable(name));
            // A slightly longer id must give another name, otherwise two courses would share one
            // record file.
            QVERIFY(name != VX::replayFileName(id + QLatin1Char('_')));
        }
        const QString dir = QDir::temp().filePath(QStringLiteral("replays"));
        const QFileInfo path(VX::replayFilePath(dir, id));
        QCOMPARE(path.fileName(), name);
        // Both sides are cleaned before comparing, so a name with ".." in it would show as a
        // different folder instead of hiding in the text of the path.
        QCOMPARE(QDir::cleanPath(path.absolutePath()), QDir::cleanPath(dir));
    }

    // A local file whose MD5 is the course's opens at once; any other case downloads first.
    void entryCheck_data()
    {
        QTest::addColumn<QByteArray>("local");
        QTest::addColumn<bool>("withMd5");
        QTest::addColumn<int>("downloads");
        QTest::newRow("matching file") << kRecordBody << true << 0;
        QTest::newRow("different file") << QByteArray("stale bytes") << true << 1;
        // The right bytes are on disk, but without an MD5 there is nothing to prove it, so the
        // file is fetched again.
        QTest::newRow("empty md5") << kRecordBody << false << 1;
        // An empty array stands for "write no file" in entryCheck, not for an empty file.
        QTest::newRow("no file") << QByteArray() << true << 1;
    }

    void entryCheck()
    {
        QFETCH(QByteArray, local);
        QFETCH(bool, withMd5);
        QFETCH(int, downloads);
        VX::CourseInfo c = course();
        if (!withMd5)
            c.record_md5.clear();
        const QString path = VX::replayFilePath(replayDir(), c.course_id);
        if (!local.isEmpty())
            QVERIFY(writeFile(path, local));

        ClassroomWindow* window = openReplay(c);
        QVERIFY(window);
        QCOMPARE(window->replayFilePath(), path);
        // Covers both ways in: the local file passing its check and the finished download. Neither
        // is done when openReplay() returns.
        QTRY_COMPARE_WITH_TIMEOUT(m_opened.size(), 1, kWaitMs);
        QCOMPARE(requestsOn(kRecordPath), downloads);
        // For the "different file" row this shows that the download replaced the stale bytes under
        // the same name.
        QCOMPARE(readFile(path), kRecordBody);
        const OrvixSdk::RoomParam& param = m_opened.first();
        // A replay does not enter under the signed-in user's uid but under this fixed one.
        QCOMPARE(param.uid, 88888888u);
        QVERIFY(param.replay);
        // The SDK takes the path in the local 8-bit encoding, so it is decoded the same way before
        // comparing.
        QCOMPARE(QString::fromLocal8Bit(param.replay_file.c_str()), path);
        QCOMPARE(param.room_id, kRoomId);
        QCOMPARE(QString::fromStdString(param.course_id), c.course_id);
        QVERIFY(param.connection_string.empty());
        QVERIFY(!isShown(window->replayDownloadPanel()));
        QVERIFY(!isShown(window->replayDownloadFailPanel()));
        // The read notice has not been fired, so the panel is hidden but still exists and its last
        // progress can be read. Without a download the value says nothing and is not compared.
        if (downloads)
            QCOMPARE(window->replayDownloadPanel()->progressBar()->value(), 100);
        QTRY_COMPARE_WITH_TIMEOUT(openEvents(), 1, kWaitMs);
    }

    // The local record is hashed off the GUI thread: a file whose bytes are not there yet
    // (a pipe nobody writes to) leaves the window entered and answering; when the bytes
    // come, the matching record opens without a download.
    void entryCheckOffTheGuiThread()
    {
        const VX::CourseInfo c = course();
        const QString path = VX::replayFilePath(replayDir(), c.course_id);
        // Opening a pipe for reading blocks until someone opens it for writing, which makes "the
        // bytes are not there yet" a state the test controls.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        std::mutex mutex;
        std::condition_variable wake;
        bool release = false;
        std::atomic<bool> written{false};
        // Writes the record when released, or on its own after a while so that a window that
        // hashes on the GUI thread is not stuck for good (it then shows as written too early).
        std::thread writer([&] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                // Ends on release or after 5 s. The predicate keeps a spurious wake-up from
                // counting as a release.
                wake.wait_for(lock, std::chrono::seconds(5), [&] { return release; });
            }
            // Blocks in turn until the window's hashing has opened the pipe for reading.
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
            if (fd >= 0) {
                // Set before the close below. A reader sees the end of the data only after that
                // close, so written is already true when a full hash can be finished.
                written = ::write(fd, kRecordBody.constData(), size_t(kRecordBody.size())) == kRecordBody.size();
                ::close(fd);
            }
        });
        // Runs on every way out, also when a QVERIFY returns early: destroying a std::thread that
        // was not joined ends the process. Declared after the thread and the mutex, so it runs
        // while both still exist.
        const auto finish = qScopeGuard([&] {
            {
                std::lock_guard<std::mutex> lock(mutex);
                release = true;
            }
            wake.notify_all();
            // A reader of our own, so the writer never waits for one that did not come.
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
            // Our own reading end is closed only after the join; closing it earlier could leave
            // the writer waiting in its open again.
            writer.join();
            if (fd >= 0)
                ::close(fd);
        });

        ClassroomWindow* window = openReplay(c);
        QVERIFY(window);
        // Had the window hashed before returning, it would have waited out the 5 s and the writer
        // would be done by now.
        QVERIFY(!written);
        settle();
        QVERIFY(m_opened.isEmpty());
        QVERIFY(window->isVisible());
        {
            // Changed under the mutex, so the writer cannot check the old value and then miss the
            // notification before it sleeps.
            std::lock_guard<std::mutex> lock(mutex);
            release = true;
        }
        wake.notify_all();
        QTRY_COMPARE_WITH_TIMEOUT(m_opened.size(), 1, kWaitMs);
        QVERIFY(written);
        QCOMPARE(QString::fromLocal8Bit(m_opened.first().replay_file.c_str()), path);
        QCOMPARE(requestsOn(kRecordPath), 0);
    }

    // An id that would climb out of the replay folder downloads inside it under its digest;
    // the file outside is never deleted.
    void oddIdStaysInside()
    {
        // The place the id would lead to if it were simply joined to the folder and given the
        // suffix.
        const QString outside = QDir(replayDir()).filePath(QStringLiteral("../outside.rec"));
        QVERIFY(writeFile(outside, "keep me"));
        VX::CourseInfo c = course(QStringLiteral("../outside"));
        QVERIFY(openReplay(c));
        QTRY_COMPARE_WITH_TIMEOUT(m_opened.size(), 1, kWaitMs);
        // Checked after the player was opened, when the entry check and the download have both had
        // their chance to touch the file.
        QCOMPARE(readFile(outside), QByteArray("keep me"));
        const QString inside = QDir(replayDir()).filePath(VX::replayFileName(c.course_id));
        QCOMPARE(QString::fromLocal8Bit(m_opened.first().replay_file.c_str()), inside);
        QCOMPARE(readFile(inside), kRecordBody);
    }

    // A failed download (bad MD5 or an HTTP error) shows the failure panel; its reload fetches
    // again from zero with the download panel up, and the good file opens.
    void failThenReload_data()
    {
        QTest::addColumn<HttpScript>("first");
        // A successful reply with wrong bytes: only the MD5 check after the download can reject
        // it.
        QTest::newRow("md5 differs") << HttpScript::text(200, "not the record");
        QTest::newRow("server error") << HttpScript::text(500, "down");
        QTest::newRow("missing") << HttpScript::text(404, "gone");
    }

    void failThenReload()
    {
        QFETCH(HttpScript, first);
        m_server.setReply(kRecordPath, first);
        ClassroomWindow* window = openReplay(course());
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(isShown(window->replayDownloadFailPanel()), kWaitMs);
        QVERIFY(!isShown(window->replayDownloadPanel()));
        QVERIFY(m_opened.isEmpty());
        // The panel covers everything below the title bar. The comparison is retried because the
        // layout may follow a moment after the panel is shown.
        QTRY_COMPARE(window->replayDownloadFailPanel()->geometry(),
                 QRect(0, window->getTitlebarSize().height(), window->width(),
                       window->height() - window->getTitlebarSize().height()));

        HttpScript good = HttpScript::text(200, kRecordBody);
        // The server keeps this reply back until release("second"), so the state between the click
        // and the first byte can be examined without a race.
        good.holdTag = "second";
        m_server.setReply(kRecordPath, good);
        QTest::mouseClick(window->replayDownloadFailPanel()->reloadButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_server.heldCount("second"), 1, kWaitMs);
        QVERIFY(isShown(window->replayDownloadPanel()));
        QVERIFY(!isShown(window->replayDownloadFailPanel()));
        // Nothing has arrived yet, so a value other than 0 would be left over from the failed
        // attempt.
        QCOMPARE(window->replayDownloadPanel()->progressBar()->value(), 0);
        QCOMPARE(window->replayDownloadPanel()->tipLabel()->text(), text("IDS_REPLAY_DOWNLOADING"));
        QCOMPARE(m_server.release("second"), 1);
        QTRY_COMPARE_WITH_TIMEOUT(m_opened.size(), 1, kWaitMs);
        // The failed request and the one from the click. A third would mean that the window
        // retries by itself.
        QCOMPARE(requestsOn(kRecordPath), 2);
        QVERIFY(!isShown(window->replayDownloadFailPanel()));
    }

    // Closing while the file downloads and opening the same replay again: the new window
    // gets the file although the closed one stopped the download they shared.
    void reopenDuringDownload()
    {
        HttpScript stalled = HttpScript::text(200, kRecordBody);
        // 2009 of 4018 bytes arrive and then nothing more, so the download cannot finish before
        // the close.
        stalled.stallAfter = kRecordBody.size() / 2;
        m_server.setReply(kRecordPath, stalled);
        ClassroomWindow* window = openReplay(course());
        QVERIFY(window);
        // Bytes have arrived, so the close below hits a running download and not one that is about
        // to start.
        QTRY_VERIFY_WITH_TIMEOUT(window->replayDownloadPanel()->progressBar()->value() > 0, kWaitMs);
        // Turns null when the window is deleted, which is how the test sees that the closed one
        // really went away.
        QPointer<ClassroomWindow> first = window;
        // The first window's close lands while the second is opened: the shared download's
        // stop reaches the second one.
        first->close();
        // Only requests made from now on get the whole file; the stalled one stays stalled. The
        // second window therefore depends on a new request.
        m_server.setReply(kRecordPath, HttpScript::text(200, kRecordBody));
        window = openReplay(course());
        QVERIFY(window);
        QVERIFY(window != first);
        QTRY_VERIFY(!first);
        QTRY_COMPARE_WITH_TIMEOUT(m_opened.size(), 1, kWaitMs);
        QVERIFY(!isShown(window->replayDownloadFailPanel()));
        QCOMPARE(readFile(window->replayFilePath()), kRecordBody);
    }

    // Only http and https are asked for a record: anything else fails like a download.
    void nonWebUrl_data()
    {
        QTest::addColumn<QString>("url");
        // A file that exists on many systems, so a refusal has to come from the scheme and not
        // from a missing file.
        QTest::newRow("file") << QStringLiteral("file:///etc/hostname");
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/records/rep.rec");
        QTest::newRow("relative") << QStringLiteral("records/rep.rec");
        QTest::newRow("empty") << QString();
    }

    void nonWebUrl()
    {
        QFETCH(QString, url);
        VX::CourseInfo c = course();
        c.recordurl = url;
        ClassroomWindow* window = openReplay(c);
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(isShown(window->replayDownloadFailPanel()), kWaitMs);
        QVERIFY(!isShown(window->replayDownloadPanel()));
        // Leaves room for a late open or request before checking that neither happened.
        settle();
        QVERIFY(m_opened.isEmpty());
        QCOMPARE(requestsOn(kRecordPath), 0);
    }

    // Reading shows its progress; the read notice sets duration and key mark, removes the
    // panels, shows the mask and opens a play record from the start.
    void readNotice()
    {
        ClassroomWindow* window = openReplay(course());
        QVERIFY(window);
        QTRY_COMPARE_WITH_TIMEOUT(m_opened.size(), 1, kWaitMs);
        // Reading is reported in thousandths: 570 becomes 57 on the bar and in the label.
        fire([](OrvixSdk::IWBZoneEvent* e) { e->on_rep_reading(570); });
        QVERIFY(isShown(window->replayDownloadPanel()));
        QCOMPARE(window->replayDownloadPanel()->progressBar()->value(), 57);
        QCOMPARE(window->replayDownloadPanel()->progressLabel()->text(), QStringLiteral("57%"));
        QCOMPARE(window->replayDownloadPanel()->tipLabel()->text(), text("IDS_REPLAY_LOADING"));
        QVERIFY(!isShown(window->replayMask()));

        // 3723500 ms is cut to 3723 s, which is 3600 + 2 * 60 + 3 and reads 01:02:03. The mask
        // counts in seconds and the SDK in milliseconds.
        fire([](OrvixSdk::IWBZoneEvent* e) { e->on_rep_read_notify(3723500, 1600000000); });
        MMMaskLayer* mask = window->replayMask();
        QVERIFY(isShown(mask));
        // The accessor itself must be null now, not just the panel hidden, so code running after
        // the read notice has to allow for that.
        QVERIFY(!window->replayDownloadPanel());
        QVERIFY(!window->replayDownloadFailPanel());
        QCOMPARE(mask->toolbar()->slider()->maximum(), 3723);
        QCOMPARE(mask->toolbar()->durationLabel()->text(), QStringLiteral("/01:02:03"));
        // The course time less the record's start: 1600000600 - 1600000000.
        QCOMPARE(mask->toolbar()->keyTime(), 600);
        QCOMPARE(mask->endTip()->text(), text("IDS_CLASS_REPLAY_OVER"));
        // The database holds no row for the course, so playing goes on from the start without a
        // seek.
        QVERIFY(m_player.seeks.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(requestsOn(VX::Test::apiPath(21)), 1, kWaitMs);
        // The default of -1 keeps a missing field from passing for progress 0.
        QCOMPARE(lastBodyOn(VX::Test::apiPath(21)).value(QStringLiteral("play_progress")).toInt(-1), 0);
        QTRY_COMPARE_WITH_TIMEOUT(window->playRecordId(), 7, kWaitMs);

        // Cut, not rounded: 61999 ms is still second 61.
        fire([](OrvixSdk::IWBZoneEvent* e) { e->on_rep_playing(61999); });
        QCOMPARE(window->replayPosition(), 61);
        QCOMPARE(mask->position(), 61);
    }

    // A saved position of 0 starts from the beginning; 75 seeks to 75 s and reports it.
    void savedPosition_data()
    {
        QTest::addColumn<int>("saved");
        QTest::addColumn<QList<unsigned int>>("seeks");
        QTest::newRow("0") << 0 << QList<unsigned int>{};
        QTest::newRow("75") << 75 << QList<unsigned int>{75000u};
    }

    void savedPosition()
    {
        QFETCH(int, saved);
        QFETCH(QList<unsigned int>, seeks);
        saveRow(QStringLiteral("rep-1"), saved);
        // A row of another course, to catch a lookup that takes any row instead of the course's
        // own.
        saveRow(QStringLiteral("another"), 33);
        ClassroomWindow* window = openReady(course());
        QVERIFY(window);
        QCOMPARE(m_player.seeks, seeks);
        // No done notice has been fired, so the seek to 75 s is still open and the mask shows
        // Loading. With 0 there was no seek to wait for.
        QCOMPARE(window->isReplaySeeking(), saved != 0);
        QCOMPARE(window->replayMask()->status() == MMMaskLayer::Loading, saved != 0);
        QTRY_COMPARE_WITH_TIMEOUT(requestsOn(VX::Test::apiPath(21)), 1, kWaitMs);
        // The play record is opened with seconds, 75, while the player got 75000 ms.
        QCOMPARE(lastBodyOn(VX::Test::apiPath(21)).value(QStringLiteral("play_progress")).toInt(-1), saved);
    }

    // Slider moves while a seek runs do not seek again; the done notice rebuilds and frees
    // the controls, and only then do positions move the slider.
    void sliderSeeksOnce()
    {
        ClassroomWindow* window = openReady(course());
        QVERIFY(window);
        MMMaskLayer* mask = window->replayMask();
        addCourseware(21);
        QVERIFY(window->canvasView()->coursewares().contains(21));
        // The first move goes out as 100 * 1000 ms. The second arrives while that seek runs and is
        // dropped, not kept for later: the list after the done notice still has no 200000.
        emit mask->toolbar()->sliderPosChanged(100);
        emit mask->toolbar()->sliderPosChanged(200);
        QCOMPARE(m_player.seeks, QList<unsigned int>{100000u});
        QVERIFY(window->isReplaySeeking());
        QCOMPARE(mask->status(), MMMaskLayer::Loading);
        QVERIFY(!mask->controlsEnabled());
        // A position from before the jump would pull the slider back, so it is ignored until the
        // seek is done; the position stays 0.
        fire([](OrvixSdk::IWBZoneEvent* e) { e->on_rep_playing(5000); });
        QCOMPARE(window->replayPosition(), 0);

        // 0 reports success; failedSeek fires 5 for the other outcome.
        fire([](OrvixSdk::IWBZoneEvent* e) { e->on_rep_seek_notify(0); });
        QVERIFY(!window->isReplaySeeking());
        QVERIFY(mask->controlsEnabled());
        QCOMPARE(mask->status(), MMMaskLayer::Playing);
        // The record's events rebuild the boards as of the new position.
        QVERIFY(!window->canvasView()->coursewares().contains(21));
        fire([](OrvixSdk::IWBZoneEvent* e) { e->on_rep_playing(101000); });
        QCOMPARE(window->replayPosition(), 101);

        // With the flag cleared a move seeks again, so the block lasts for one seek only.
        emit mask->toolbar()->sliderPosChanged(300);
        QCOMPARE(m_player.seeks, (QList<unsigned int>{100000u, 300000u}));
    }

    // A seek that fails, by its notice or at once, leaves the replay usable: flag cleared,
    // controls back, the mask as before, a toast.
    void failedSeek_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("failure notice") << false;
        QTest::newRow("refused at once") << true;
    }

    void failedSeek()
    {
        QFETCH(bool, refused);
        ClassroomWindow* window = openReady(course());
        QVERIFY(window);
        MMMaskLayer* mask = window->replayMask();
        // Pausing first makes "as before" visible: a window that always went back to Playing after
        // a seek would fail here.
        window->toggleReplayPlay();
        QCOMPARE(mask->status(), MMMaskLayer::Paused);
        // Seek() itself returns the error, so no notice follows and the window must clean up right
        // after the call.
        if (refused)
            m_player.seekResult = 3;
        emit mask->toolbar()->sliderPosChanged(120);
        if (!refused) {
            QVERIFY(window->isReplaySeeking());
            fire([](OrvixSdk::IWBZoneEvent* e) { e->on_rep_seek_notify(5); });
        }
        QVERIFY(!window->isReplaySeeking());
        QVERIFY(mask->controlsEnabled());
        QCOMPARE(mask->status(), MMMaskLayer::Paused);
        QTRY_VERIFY(toasts(window).contains(text("IDS_REPLAY_SEEK_FAILED")));
        // Guards the toast check above: with an empty text it would say nothing about which
        // message was shown.
        QVERIFY(!text("IDS_REPLAY_SEEK_FAILED").isEmpty());

        m_player.seekResult = 0;
        emit mask->toolbar()->sliderPosChanged(140);
        // The refused or failed seek is in the list too, as the player notes it before answering.
        // The second entry proves that a new seek is possible.
        QCOMPARE(m_player.seeks, (QList<unsigned int>{120000u, 140000u}));
        QVERIFY(window->isReplaySeeking());
    }

    // Sound and pictures the player cannot read: a toast, and the replay goes on as it was.
    void mediaUnreadable()
    {
        ClassroomWindow* window = openReady(course());
        QVERIFY(window);
        MMMaskLayer* mask = window->replayMask();
        const auto before = mask->status();
        // The toast must not be there beforehand, or finding it after the event would prove
        // nothing.
        QVERIFY(!toasts(window).contains(text("IDS_REPLAY_MEDIA_UNREADABLE")));
        fire([](OrvixSdk::IWBZoneEvent* e) { e->on_rep_media_unreadable_notify(); });
        QTRY_VERIFY(toasts(window).contains(text("IDS_REPLAY_MEDIA_UNREADABLE")));
        QVERIFY(!text("IDS_REPLAY_MEDIA_UNREADABLE").isEmpty());
        QCOMPARE(mask->status(), before);
        QVERIFY(mask->controlsEnabled());
        // The position keeps following the player, so the notice has not blocked the replay.
        fire([](OrvixSdk::IWBZoneEvent* e) { e->on_rep_playing(7000); });
        QCOMPARE(window->replayPosition(), 7);
    }

    // Play and pause follow the player's state; other states change nothing. Space released
    // toggles once, its auto-repeat not at all.
    void togglePlay_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("pauses");
        QTest::addColumn<int>("resumes");
        QTest::addColumn<int>("status");
        QTest::newRow("playing") << int(OrvixSdk::REPLAY_STATE_PLAYING) << 1 << 0 << int(MMMaskLayer::Paused);
        QTest::newRow("paused") << int(OrvixSdk::REPLAY_STATE_PAUSED) << 0 << 1 << int(MMMaskLayer::Playing);
        // Finished is the status the test starts from, so in this row and the next it means "left
        // unchanged".
        QTest::newRow("finished") << int(OrvixSdk::REPLAY_STATE_FINISHED) << 0 << 0 << int(MMMaskLayer::Finished);
        QTest::newRow("seeking") << int(OrvixSdk::REPLAY_STATE_SEEKING) << 0 << 0 << int(MMMaskLayer::Finished);
    }

    void togglePlay()
    {
        QFETCH(int, state);
        QFETCH(int, pauses);
        QFETCH(int, resumes);
        QFETCH(int, status);
        ClassroomWindow* window = openReady(course());
        QVERIFY(window);
        MMMaskLayer* mask = window->replayMask();
        // Neither Paused nor Playing, so either result of a toggle is a visible change and no
        // toggle is visible as well.
        mask->SetState(MMMaskLayer::Finished);
        m_player.state = state;
        // The window must act on the release of the key; there is no press before it.
        QTest::keyRelease(window, Qt::Key_Space);
        QCOMPARE(m_player.pauses, pauses);
        QCOMPARE(m_player.resumes, resumes);
        QCOMPARE(int(mask->status()), status);

        // Built by hand for its last argument, which marks the event as an auto-repeat.
        QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(window, &repeat);
        QCOMPARE(m_player.pauses + m_player.resumes, pauses + resumes);

        // The mask's own button takes the same path. After the first toggle the player is in the
        // opposite state, so one more call is due; in the finished and seeking rows the sum stays
        // 0.
        emit mask->signal_play();
        QCOMPARE(m_player.pauses + m_player.resumes, pauses + resumes + (pauses + resumes ? 1 : 0));
    }

    // Pausing and resuming reach the coursewares on the canvas too.
    void toggleReachesCanvas()
    {
        ClassroomWindow* window = openReady(course());
        QVERIFY(window);
        addCourseware(21);
        ClassroomTest::StandInView* view = standIn(window, 21);
        QVERIFY(view);
        // Forgets the calls made while the courseware was created, so the ones found below come
        // from the toggles.
        view->calls.clear();
        window->toggleReplayPlay();
        QVERIFY(view->calls.contains(QStringLiteral("pause")));
        QVERIFY(!view->calls.contains(QStringLiteral("resume")));
        window->toggleReplayPlay();
        QVERIFY(view->calls.contains(QStringLiteral("resume")));
        QCOMPARE(m_player.state, int(OrvixSdk::REPLAY_STATE_PLAYING));
    }

    // The launcher's replay path: record information, the window, the download, the player.
    void launchedReplay()
    {
        VX::ClassroomLauncher launcher;
        // The record information as the server sends it. It supplies the URL that is cleared from
        // the course below.
        const QJsonObject info{{"course_info", QJsonObject{{"isrecord", 1},
                                                           {"recordurl", m_server.url(QString::fromLatin1(kRecordPath))}}}};
        m_server.setReply(VX::Test::apiPath(23),
                          HttpScript::text(200, QJsonDocument(QJsonObject{{"code", 0}, {"msg", ""}, {"info", info}})
                                                    .toJson(QJsonDocument::Compact)));
        VX::CourseInfo c = course();
        // The URL can now only come from the reply, so the download proves that the launcher asked
        // for it. The MD5 stays in the course.
        c.recordurl.clear();
        // Returns once the request is out. The window appears only after the reply, hence the wait
        // that follows.
        QCOMPARE(launcher.launchReplay(c), VX::IClassroomLauncher::LaunchSent);
        QTRY_VERIFY_WITH_TIMEOUT(ClassroomWindow::currentWindow(), kWaitMs);
        ClassroomWindow* window = ClassroomWindow::currentWindow();
        QCOMPARE(window->getCourseMode(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(m_opened.size(), 1, kWaitMs);
        QCOMPARE(requestsOn(kRecordPath), 1);
        fire([](OrvixSdk::IWBZoneEvent* e) { e->on_rep_read_notify(60000, 1600000000); });
        QVERIFY(isShown(window->replayMask()));
    }

    // The close keeps the position where the replay was left, forgets it after the end, and
    // keeps an earlier one when the replay never got read.
    void closeKeepsPosition_data()
    {
        QTest::addColumn<bool>("read");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<int>("stored");
        // 42500 ms is cut to 42 s and replaces the 30 saved before.
        QTest::newRow("left midway") << true << false << 42;
        // -1 is storedPos() finding no row: the seeded one is removed, so the next replay starts
        // at the beginning.
        QTest::newRow("after the end") << true << true << -1;
        // Nothing was played, so the 30 from the earlier visit must survive the close.
        QTest::newRow("closed before reading") << false << false << 30;
    }

    void closeKeepsPosition()
    {
        QFETCH(bool, read);
        QFETCH(bool, finished);
        QFETCH(int, stored);
        saveRow(QStringLiteral("rep-1"), 30);
        ClassroomWindow* window = read ? openReady(course()) : openReplay(course());
        QVERIFY(window);
        if (read) {
            fire([](OrvixSdk::IWBZoneEvent* e) { e->on_rep_seek_notify(0); });  // the resume to 30 s
            // The closing report carries this id, so closing before it has arrived would test
            // something else.
            QTRY_COMPARE_WITH_TIMEOUT(window->playRecordId(), 7, kWaitMs);
            fire([](OrvixSdk::IWBZoneEvent* e) { e->on_rep_playing(42500); });
            if (finished) {
                fire([](OrvixSdk::IWBZoneEvent* e) { e->on_rep_finished_notify(); });
                QCOMPARE(window->replayMask()->status(), MMMaskLayer::Finished);
            }
        }
        // Everything counted below now belongs to the close.
        m_server.clearRequests();
        ClassroomTest::closeOpenWindow();
        QCOMPARE(storedPos(QStringLiteral("rep-1")), stored);
        if (read) {
            QTRY_COMPARE_WITH_TIMEOUT(requestsOn(VX::Test::apiPath(22)), 1, kWaitMs);
            const QJsonObject body = lastBodyOn(VX::Test::apiPath(22));
            QCOMPARE(body.value(QStringLiteral("play_record_id")).toInt(), 7);
            QCOMPARE(body.value(QStringLiteral("course_id")).toString(), QStringLiteral("rep-1"));
            // The report gives the last position even after the end, although the local row is
            // forgotten in that case.
            QCOMPARE(body.value(QStringLiteral("play_progress")).toInt(), 42);
        }
    }

    // A file the player refuses: the closing box, nothing else moves; confirming closes.
    void openRefused()
    {
        saveRow(QStringLiteral("rep-1"), 30);
        // The record itself downloads and matches; only the player says no.
        m_openNull = true;
        // The confirming click deletes the window, so a plain pointer would dangle at the check
        // after it.
        QPointer<ClassroomWindow> window = openReplay(course());
        QVERIFY(window);
        QTRY_COMPARE_WITH_TIMEOUT(window->findChildren<VX::CustomMsgBox*>().size(), 1, kWaitMs);
        VX::CustomMsgBox* box = window->findChildren<VX::CustomMsgBox*>().first();
        QCOMPARE(box->contentLabel()->text(), text("IDS_ENTER_CLASSROOM_FAILED"));
        QVERIFY(!isShown(window->replayMask()));
        QVERIFY(!window->replayPlayer());
        // The statistic event is sent even though the player could not be opened.
        QTRY_COMPARE_WITH_TIMEOUT(openEvents(), 1, kWaitMs);
        QTest::mouseClick(box->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!window);
        // The seeded value is neither overwritten with 0 nor removed by a replay that never ran.
        QCOMPARE(storedPos(QStringLiteral("rep-1")), 30);
    }

    // Pictures of the download panel part-way, the failure panel and the mask.
    void pictures()
    {
        const QString grabs = VX::Test::grabFolder();
        HttpScript stalled = HttpScript::text(200, kRecordBody);
        // 4018 * 2 / 5 is 1607 bytes, just under 40 percent. The wait below asks for 30, so it
        // ends at a steady picture part-way through.
        stalled.stallAfter = kRecordBody.size() * 2 / 5;
        m_server.setReply(kRecordPath, stalled);
        ClassroomWindow* window = openReplay(course());
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(window->replayDownloadPanel()->progressBar()->value() >= 30, kWaitMs);
        // The label is compared with the bar instead of a fixed number, as the exact percentage is
        // not what matters here.
        QCOMPARE(window->replayDownloadPanel()->progressLabel()->text(),
                 QStringLiteral("%1%").arg(window->replayDownloadPanel()->progressBar()->value()));
        VX::Test::saveGrab(window, grabs, QStringLiteral("replay-download.png"), 4);
        // Each picture gets a window of its own; the panels of one state would otherwise carry
        // over into the next.
        ClassroomTest::closeOpenWindow();

        m_server.setReply(kRecordPath, HttpScript::text(500, "down"));
        window = openReplay(course());
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(isShown(window->replayDownloadFailPanel()), kWaitMs);
        VX::Test::saveGrab(window, grabs, QStringLiteral("replay-downloadfail.png"), 4);
        ClassroomTest::closeOpenWindow();

        m_server.setReply(kRecordPath, HttpScript::text(200, kRecordBody));
        window = openReady(course());
        QVERIFY(window);
        // 1234 s, about a third of the 3723 s, puts the slider well away from both ends before the
        // pause.
        fire([](OrvixSdk::IWBZoneEvent* e) { e->on_rep_playing(1234000); });
        window->toggleReplayPlay();
        VX::Test::saveGrab(window, grabs, QStringLiteral("replay-mask.png"), 4);
    }
};

VX_TEST_MAIN(TestReplayControl)
#include "tst_replaycontrol.moc"
