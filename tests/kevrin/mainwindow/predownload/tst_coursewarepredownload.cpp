/*
 * Runs the pre-download queue of main courseware against a test HTTP server and checks what is
 * fetched, in which order and how often. The tests build courses with course(), hand them to the
 * shared manager or announce them through signals, then compare its running and waiting paths, the
 * cached files and the server's request log. An answer held under a tag keeps one download in
 * flight, so the queue behind it stands still until release(). The manager and the log outlive a
 * single test, so init() empties both first, and each test must leave the first account signed in
 * for the next.
 */
#include "httpserver.h"
#include "testenvironment.h"
#include "zipbuilder.h"

#include "kevrin/classroomwindow/classroomwindownotifier.h"
#include "kevrin/coursewarecache/coursewarecacheinfo.h"
#include "kevrin/http/globaldownloadmanager.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/mainwindow/predownload/maincoursewarecachemanager.h"
#include "kevrin/mainwindow/schedule/data/coursedataholder.h"
#include "kevrin/mainwindow/schedule/object/courseinfoobject.h"
#include "kevrin/settings/userconfig.h"

#include <QDateTime>
#include <QSignalSpy>

using VX::CourseInfo;
using VX::CoursewareCacheInfo;
using VX::MainCoursewareCacheManager;
using VX::Test::HttpScript;
using VX::Test::HttpServer;

namespace {

// The run is signed in as the first account. The sign-out test changes to the second one and must
// change back before it ends.
const QString kAccount = QStringLiteral("13800000046");
const QString kOtherAccount = QStringLiteral("13800000047");

// Start times on one fixed day, in seconds. Only their order matters to the queue: at(8) is less
// than at(9), whatever the clock says during the run.
qint64 at(int hour) { return QDateTime(QDate(2026, 12, 14), QTime(hour, 0)).toSecsSinceEpoch(); }

MainCoursewareCacheManager* manager() { return MainCoursewareCacheManager::instance(); }

VX::ClassroomWindowNotifier* notifier() { return VX::ClassroomWindowNotifier::getInstance(); }

} // namespace

class TestCoursewarePredownload : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;
    // Never reset between tests. Each deck gets a new number, so a file cached by an earlier test
    // cannot make a later course count as cached.
    int m_serial = 0;

    // A course whose main courseware the server serves under a path of its own; held
    // answers wait for release(hold).
    CourseInfo course(qint64 time, const QByteArray& hold = QByteArray(), const QByteArray& body = "slides")
    {
        // The first call of a run gives deck1.pdf, served at /cw/deck1.pdf, with course id 1 and
        // room 1001.
        const QString name = QStringLiteral("deck%1.pdf").arg(++m_serial);
        const QString path = QStringLiteral("/cw/") + name;
        HttpScript script;
        script.body = body;
        script.holdTag = hold;
        m_server.setReply(path.toUtf8(), script);
        CourseInfo info;
        info.course_id = QString::number(m_serial);
        info.room_id = quint32(1000 + m_serial);
        info.course_time = time;
        info.mate_info.net_path = QStringLiteral("/my drive/") + name;
        info.mate_info.trans_url = m_server.url(path);
        return info;
    }

    // Expected paths and the cached state come from the client's own record class, so the tests
    // hold no folder layout of their own.
    static CoursewareCacheInfo record(const CourseInfo& info)
    {
        return CoursewareCacheInfo::fromMateInfo(info.mate_info);
    }

    static QString cachePath(const CourseInfo& info) { return record(info).cachePath(); }

    // Answers the held request of a course once it arrived, not held any more.
    void serveNow(const CourseInfo& info, const QByteArray& hold)
    {
        HttpScript script;
        script.body = "slides";
        m_server.setReply(QUrl(info.mate_info.trans_url).path().toUtf8(), script);
        QVERIFY(QTest::qWaitFor([&] { return m_server.heldCount(hold) > 0; }, 10000));
        m_server.release(hold);
    }

    // Counts from the last clearRequests() in init(), by path alone. A request whose answer is
    // still held counts too.
    int requestsFor(const CourseInfo& info) const
    {
        const QByteArray path = QUrl(info.mate_info.trans_url).path().toUtf8();
        int count = 0;
        for (const auto& request : m_server.requests())
            count += request.path == path ? 1 : 0;
        return count;
    }

    // The queue runs one download at a time, so the order in which requests arrive is the order in
    // which it started them.
    QList<QByteArray> requestOrder() const
    {
        QList<QByteArray> paths;
        for (const auto& request : m_server.requests())
            paths << request.path;
        return paths;
    }

    static QByteArray pathOf(const CourseInfo& info) { return QUrl(info.mate_info.trans_url).path().toUtf8(); }

    // Tells only that nothing runs or waits, not that a file landed: a refused course leaves the
    // queue idle as well. Tests that expect a file therefore also ask for isCached().
    static bool idle()
    {
        return manager()->runningPaths().isEmpty() && manager()->waitingPaths().isEmpty();
    }

private slots:
    void initTestCase()
    {
        // The server comes first because course() needs its address for the URLs.
        QVERIFY(m_server.start());
        VX::GlobalNetworkManager::instance()->startThread();
        QVERIFY(VX::UserConfig::CreateInstance(kAccount));
    }

    void cleanupTestCase()
    {
        // Stopping a running download takes a turn of the event loop. The queue has to be empty
        // before the network thread ends and the user it downloads for goes away.
        MainCoursewareCacheManager::stopAll();
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
        VX::GlobalNetworkManager::instance()->exitThread();
        VX::UserConfig::DestroyInstance();
    }

    void init()
    {
        // Whatever a failed test left goes for good.
        MainCoursewareCacheManager::stopAll();
        // stopAll() returns while a stopped download may still be winding up, so the log is
        // cleared only after this wait. Otherwise a late request of the last test could be counted
        // in this one.
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
        QVERIFY(!manager()->isPaused());
        m_server.clearRequests();
    }

    void order()
    {
        // Starts at once because the queue is empty, and the held answer keeps it running. The
        // courses added next begin earlier than 10:00 but do not push it aside.
        const CourseInfo running = course(at(10), "order");
        const CourseInfo nine = course(at(9));
        const CourseInfo eight = course(at(8));
        const CourseInfo eightLater = course(at(8));
        manager()->addCourse(running);
        QCOMPARE(manager()->runningPaths(), QStringList{cachePath(running)});
        manager()->addCourse(nine);
        manager()->addCourse(eight);
        manager()->addCourse(eightLater);
        // Earliest first; of one start time the one queued last.
        QCOMPARE(manager()->waitingPaths(), (QStringList{cachePath(eightLater), cachePath(eight), cachePath(nine)}));
        QVERIFY(m_server.waitForRequests(1, 10000));
        QCOMPARE(m_server.release("order"), 1);
        // The 9:00 course is the last in the queue, so once it is cached the three before it have
        // had their turn.
        QTRY_VERIFY_WITH_TIMEOUT(record(nine).isCached(), 10000);
        QCOMPARE(requestOrder(), (QList<QByteArray>{pathOf(running), pathOf(eightLater), pathOf(eight), pathOf(nine)}));
        for (const CourseInfo& info : {running, nine, eight, eightLater})
            QVERIFY(QFileInfo(cachePath(info)).isFile());
        QTRY_VERIFY(idle());
    }

    void skipped_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("already cached") << "cached";
        QTest::newRow("no URL") << "no url";
        QTest::newRow("no net path") << "no net path";
    }

    void skipped()
    {
        QFETCH(QString, what);
        CourseInfo info = course(at(8));
        if (what == QLatin1String("cached")) {
            // Creating an empty file is enough: what counts is that the path exists, not what it
            // holds.
            QFile file(cachePath(info));
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (what == QLatin1String("no url")) {
            info.mate_info.trans_url.clear();
        } else {
            info.mate_info.net_path.clear();
        }
        manager()->addCourse(info);
        // The course is turned away inside addCourse() itself, so the queue is idle without a
        // wait. The pause after it gives a request sent by mistake the time to reach the server.
        QVERIFY(idle());
        QTest::qWait(100);
        QCOMPARE(m_server.requestCount(), 0);
    }

    // The same course while it waits or runs is queued once; it is fetched once.
    void duplicates()
    {
        // Held, so it is still running when it is added again, while the second course is still
        // waiting at its own second add. That covers both places where a duplicate can be found.
        const CourseInfo first = course(at(10), "dup");
        const CourseInfo second = course(at(9));
        manager()->addCourse(first);
        manager()->addCourse(first);
        manager()->addCourse(second);
        manager()->addCourse(second);
        QCOMPARE(manager()->runningPaths(), QStringList{cachePath(first)});
        QCOMPARE(manager()->waitingPaths(), QStringList{cachePath(second)});
        QVERIFY(m_server.waitForRequests(1, 10000));
        m_server.release("dup");
        QTRY_VERIFY_WITH_TIMEOUT(record(second).isCached() && idle(), 10000);
        QCOMPARE(requestsFor(first), 1);
        QCOMPARE(requestsFor(second), 1);
    }

    // A task the download queue refuses, or one whose file appeared while it waited, gives
    // way to the next one.
    void noStallAfterADroppedTask_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("refused by the download queue") << true;
        QTest::newRow("cached while waiting") << false;
    }

    void noStallAfterADroppedTask()
    {
        QFETCH(bool, refused);
        const CourseInfo running = course(at(10), "stall");
        // Starts before the 9:00 course, so it is next in line when the running one ends. Its own
        // tag keeps the other download of the same file open until the test releases it.
        const CourseInfo dropped = course(at(8), "other");
        const CourseInfo next = course(at(9));
        manager()->addCourse(running);
        manager()->addCourse(dropped);
        manager()->addCourse(next);
        QSharedPointer<VX::DownloadTask> elsewhere;
        if (refused) {
            // Someone else fetches the same file.
            elsewhere = VX::GlobalDownloadManager::instance()->download(dropped.mate_info.trans_url, cachePath(dropped));
            QVERIFY(elsewhere);
        } else {
            // A folder at the cache path serves as the file that appeared. The queue must look
            // again when the turn comes, because the path was free when the course was added.
            QVERIFY(QDir().mkpath(cachePath(dropped)));
        }
        QVERIFY(QTest::qWaitFor([&] { return m_server.heldCount("stall") == 1; }, 10000));
        m_server.release("stall");
        // In the refused case the other download is still held here, so the next course can only
        // be cached if the queue went past the dropped one without waiting for it.
        QTRY_VERIFY_WITH_TIMEOUT(record(next).isCached(), 10000);
        QTRY_VERIFY(idle());
        if (refused) {
            // This one request belongs to the download started directly above; the queue sent none
            // of its own.
            QCOMPARE(requestsFor(dropped), 1);
            m_server.release("other");
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(cachePath(dropped)).isFile(), 10000);
        } else {
            QCOMPARE(requestsFor(dropped), 0);
        }
    }

    // In class the running download stops, leaves no side file and waits again; new courses
    // wait too. Closing the class, also by a forced logout, resumes.
    void pauseAndResume_data()
    {
        QTest::addColumn<bool>("forced");
        QTest::newRow("class window closed") << false;
        QTest::newRow("closed by a forced logout") << true;
    }

    void pauseAndResume()
    {
        QFETCH(bool, forced);
        const CourseInfo running = course(at(9), "pause", QByteArray(256 * 1024, 'p'));
        manager()->addCourse(running);
        QVERIFY(QTest::qWaitFor([&] { return m_server.heldCount("pause") == 1; }, 10000));

        // The signal alone pauses the queue, even with a null window, so no class window has to be
        // built.
        emit notifier()->currentClassroomWindowChanged(nullptr);
        QVERIFY(manager()->isPaused());
        // The pause holds at once, but the running download needs the event loop to stop. Only
        // then is it back among the waiting ones.
        QTRY_VERIFY_WITH_TIMEOUT(manager()->runningPaths().isEmpty(), 10000);
        QCOMPARE(manager()->waitingPaths(), QStringList{cachePath(running)});
        QVERIFY(!QFileInfo::exists(cachePath(running) + QStringLiteral(".tmp")));
        QVERIFY(!record(running).isCached());
        const CourseInfo later = course(at(8));
        manager()->addCourse(later);
        // The stopped download goes back by its start time and gets no precedence: the 8:00 course
        // added during the pause stands before the 9:00 one.
        QCOMPARE(manager()->waitingPaths(), (QStringList{cachePath(later), cachePath(running)}));
        QTest::qWait(100);
        // The one request is the first try of the stopped download. The course added in class has
        // sent nothing.
        QCOMPARE(m_server.requestCount(), 1);
        m_server.release("pause");

        if (forced)
            emit notifier()->closeForforceLogout();
        else
            emit notifier()->classroomWindowClosed();
        QVERIFY(!manager()->isPaused());
        // Served plainly from now on.
        HttpScript plain;
        // Without a new script the second request for this path would be held under the same tag
        // again and never finish. There is time to set it after the resume because the 8:00 course
        // is fetched first.
        plain.body = "slides";
        m_server.setReply(pathOf(running), plain);
        QTRY_VERIFY_WITH_TIMEOUT(record(later).isCached() && record(running).isCached() && idle(), 10000);
        // The stopped course appears twice, since its first try left nothing to keep and it is
        // asked for again after the 8:00 one.
        QCOMPARE(requestOrder(), (QList<QByteArray>{pathOf(running), pathOf(later), pathOf(running)}));
    }

    // Closing the class drops a waiting course whose file appeared meanwhile and starts the
    // next one.
    void resumeSkipsCachedCourse()
    {
        // Paused before anything is added, so both courses wait and the file can appear while the
        // 7:00 one is at the head of the queue.
        emit notifier()->currentClassroomWindowChanged(nullptr);
        const CourseInfo early = course(at(7));
        const CourseInfo late = course(at(11));
        manager()->addCourse(early);
        manager()->addCourse(late);
        QFile file(cachePath(early));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        emit notifier()->classroomWindowClosed();
        QTRY_VERIFY_WITH_TIMEOUT(record(late).isCached() && idle(), 10000);
        QCOMPARE(requestOrder(), QList<QByteArray>{pathOf(late)});
    }

    // Sign-out stops for good: the stopped download is not queued again for the next user,
    // whose courses start at once, also when the class had paused the queue.
    void stopAllAcrossSignOutAndSignIn_data()
    {
        QTest::addColumn<bool>("inClass");
        QTest::newRow("between classes") << false;
        QTest::newRow("in class") << true;
    }

    void stopAllAcrossSignOutAndSignIn()
    {
        QFETCH(bool, inClass);
        const CourseInfo running = course(at(9), "signout", QByteArray(256 * 1024, 's'));
        const CourseInfo waiting = course(at(10));
        manager()->addCourse(running);
        manager()->addCourse(waiting);
        QVERIFY(QTest::qWaitFor([&] { return m_server.heldCount("signout") == 1; }, 10000));
        // The two rows reach stopAll() in different states. Between classes the download is still
        // running and must not return to the queue when it ends; in class it has already returned
        // and must be removed from there.
        if (inClass) {
            // The class stops the download; the sign-out comes while it waits.
            emit notifier()->currentClassroomWindowChanged(nullptr);
            QTRY_VERIFY_WITH_TIMEOUT(manager()->runningPaths().isEmpty(), 10000);
        }
        MainCoursewareCacheManager::stopAll();
        // Waiting courses and the pause go within the call itself. A download that was running may
        // end later, so the running list is not checked here.
        QVERIFY(manager()->waitingPaths().isEmpty());
        QVERIFY(!manager()->isPaused());
        VX::UserConfig::DestroyInstance();
        QVERIFY(VX::UserConfig::CreateInstance(kOtherAccount));

        const CourseInfo next = course(at(11));
        manager()->addCourse(next);
        // The old download's answer is still held at this point, so the new user's course does not
        // depend on it being released.
        QTRY_VERIFY_WITH_TIMEOUT(record(next).isCached(), 10000);
        QTRY_VERIFY(idle());
        // Lets the late answer of the former user's download go, then checks that it brings
        // nothing back into the queue.
        m_server.release("signout");
        QTest::qWait(200);
        QVERIFY(idle());
        QCOMPARE(requestsFor(running), 1);
        QCOMPARE(requestsFor(waiting), 0);
        QVERIFY(!record(running).isCached());

        // The tests that follow expect the first account.
        VX::UserConfig::DestroyInstance();
        QVERIFY(VX::UserConfig::CreateInstance(kAccount));
    }

    // The holder's notices of added and changed courses reach the queue.
    void holderNotices()
    {
        VX::CourseDataHolder* holder = VX::CourseDataHolder::getInstance();
        (void)manager();
        const CourseInfo added = course(at(8));
        const CourseInfo updated = course(at(9));
        const CourseInfo mateUpdated = course(at(10));
        // All three notices are sent without the event loop between them, so the first course
        // starts and the other two queue behind it.
        emit holder->courseAdded(QSharedPointer<VX::CourseInfoObject>::create(added));
        emit holder->courseUpdated(QSharedPointer<const VX::CourseInfoObject>(new VX::CourseInfoObject(updated)));
        emit holder->courseMateUpdated(QString(), QSharedPointer<const VX::CourseInfoObject>(new VX::CourseInfoObject(mateUpdated)));
        QTRY_VERIFY_WITH_TIMEOUT(record(added).isCached() && record(updated).isCached() && record(mateUpdated).isCached(),
                                 10000);
    }

    // A package lands as a folder of its content.
    void package()
    {
        const QString name = QStringLiteral("pack%1.zip").arg(++m_serial);
        const QByteArray path = "/cw/" + name.toUtf8();
        // The package is built on disk, read into memory and deleted again, so the tree compared
        // at the end can only come from the download.
        const QString zip = QDir::temp().filePath(name);
        QVERIFY(VX::Test::writeZip(zip, {VX::Test::ZipItem::file("index.html", "<p>deck</p>")}));
        QFile file(zip);
        QVERIFY(file.open(QIODevice::ReadOnly));
        HttpScript script;
        script.body = file.readAll();
        file.remove();
        m_server.setReply(path, script);
        CourseInfo info;
        info.course_time = at(8);
        info.mate_info.net_path = QStringLiteral("/d/") + name;
        info.mate_info.trans_url = m_server.url(QString::fromUtf8(path));
        info.mate_info.trans_zip_url = info.mate_info.trans_url;
        info.mate_info.trans_zip_md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
        manager()->addCourse(info);
        // Idle has to include the unpacking, because the folder is compared right after it without
        // another wait.
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 20000);
        // treeOf() gives one line for a file, its name and content joined by an equals sign. A
        // package left as a plain file would not match.
        QCOMPARE(VX::Test::treeOf(cachePath(info)), QStringList{"index.html=<p>deck</p>"});
    }
};

VX_TEST_MAIN(TestCoursewarePredownload)
#include "tst_coursewarepredownload.moc"
