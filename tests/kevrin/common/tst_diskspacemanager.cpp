/*
 * Tests the manager that ages and clears cached files, using a real folder tree that is rebuilt
 * before each test. Free space, entry times, the clock and the removal of entries are replaced by
 * functions, so the results do not depend on the disk or the time of day. Ageing runs on the
 * manager's own thread and is joined with wait or stop, while a clear reports its end by a signal
 * that needs the event loop. Tests of overlapping work hold the worker inside one of the replaced
 * functions and use atomics to see how far it got.
 */
#include "kevrin/common/diskspacemanager.h"
#include "kevrin/settings/globalconfig.h"

#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>

using VX::DiskSpaceManager;

namespace {
// Two sizes on either side of the 1 GiB limit: 2 GiB leads to the 30 day limit, 500 MiB to the 3
// day one.
const qint64 kPlenty = qint64(2) * 1024 * 1024 * 1024;
const qint64 kLittle = qint64(500) * 1024 * 1024;

// Sets the modification time of a path (a link itself, not its target) to `days` ago.
bool setAge(const QString& path, int days)
{
    const qint64 when = QDateTime::currentDateTime().addDays(-days).toSecsSinceEpoch();
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(when);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    // Without AT_SYMLINK_NOFOLLOW the call would change the age of a link's target and leave the
    // link itself new.
    return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool makeFile(const QString& path, int days)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("data");
    // The file is closed before its age is set, because a later flush of the written data would
    // make it new again.
    file.close();
    return setAge(path, days);
}

bool makeDir(const QString& path, int days)
{
    // The folder's age is set last, since creating a file inside it updates the folder's
    // modification time.
    return QDir().mkpath(path) && makeFile(path + QStringLiteral("/inner.bin"), days) && setAge(path, days);
}

// Stands in for the manager's own entry time, which prefers the birth time. A test can't set that,
// so all files made here would count as new. lstat reads a link's own time, and an entry that
// can't be read gives an invalid date.
QDateTime modificationTime(const QFileInfo& entry)
{
    struct stat st;
    if (lstat(QFile::encodeName(entry.absoluteFilePath()).constData(), &st) != 0)
        return QDateTime();
    return QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
}

int countEntries(const QString& folder)
{
    // QDir::System makes broken links count as well, so a leftover link would not go unnoticed.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
}

// Blocks the calling worker until it is asked to stop or released.
void holdUntil(std::atomic<bool>& reached, const std::atomic<bool>* release)
{
    reached = true;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        if (release ? release->load() : QThread::currentThread()->isInterruptionRequested())
            return;
        QThread::msleep(5);
    }
}
} // namespace

class TestDiskSpaceManager : public QObject {
    Q_OBJECT

private:
    QString m_data;
    QString m_outside;

    std::unique_ptr<DiskSpaceManager> makeManager(qint64 freeBytes)
    {
        auto manager = std::make_unique<DiskSpaceManager>();
        manager->setDataFolder(m_data);
        // The number is captured by value, as the function is called long after makeManager has
        // returned.
        manager->setFreeSpace([freeBytes](const QString&) { return freeBytes; });
        manager->setEntryTime(&modificationTime);
        return manager;
    }

    QString acc(const QString& rest) const { return m_data + QStringLiteral("/13800000000/") + rest; }

private slots:
    void init()
    {
        // Inside the user's data location: a data folder anywhere else is not taken.
        const QString root = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                 .filePath(QStringLiteral("vxdisk-%1").arg(QCoreApplication::applicationPid()));
        // Clears what an earlier run with the same process id may have left. The id in the name
        // keeps parallel runs apart.
        QDir(root).removeRecursively();
        m_data = root + QStringLiteral("/data");
        m_outside = root + QStringLiteral("/outside");
        QVERIFY(QDir().mkpath(m_data));
        QVERIFY(makeFile(m_outside + QStringLiteral("/keep/precious.txt"), 100));
        QVERIFY(setAge(m_outside + QStringLiteral("/keep"), 100));

        // Ages of 31, 30 and 29 days surround the 30 day limit, to show on which side the limit
        // itself falls.
        QVERIFY(makeDir(acc("coursewares/old"), 31));
        QVERIFY(makeDir(acc("coursewares/month"), 30));
        QVERIFY(makeDir(acc("coursewares/recent"), 29));
        QVERIFY(makeFile(acc("coursewares/old.pdf"), 40));
        // Three and two days do the same for the short limit that applies when space is low.
        QVERIFY(makeFile(acc("coursewares/three.pdf"), 3));
        QVERIFY(makeFile(acc("coursewares/two.pdf"), 2));
        QVERIFY(makeFile(acc("replays/old.rec"), 45));
        QVERIFY(makeFile(acc("replays/new.rec"), 0));
        QVERIFY(makeFile(acc("temp/old.tmp"), 50));
        QVERIFY(makeFile(acc("temp/new.tmp"), 1));
        // A link to a folder outside the data folder, itself old.
        QVERIFY(QFile::link(m_outside + QStringLiteral("/keep"), acc("coursewares/link")));
        // The link gets an age of its own, so it is due for removal while its target must survive.
        QVERIFY(setAge(acc("coursewares/link"), 60));
        // This second account has just a replays folder on disk, which matters for the list of
        // cache folders below.
        QVERIFY(makeFile(m_data + QStringLiteral("/15900000000/replays/old.rec"), 90));
        // An account folder that is a link to outside is not aged.
        QVERIFY(QDir().mkpath(m_outside + QStringLiteral("/foreign/coursewares")));
        QVERIFY(makeFile(m_outside + QStringLiteral("/foreign/coursewares/old.pdf"), 90));
        QVERIFY(QFile::link(m_outside + QStringLiteral("/foreign"), m_data + QStringLiteral("/linked")));
    }

    // The parent of m_data is the root made in init, so the data and the outside folder both go.
    void cleanup() { QDir(QFileInfo(m_data).absolutePath()).removeRecursively(); }

    void collectsTheCacheFolders()
    {
        QVector<QString> folders = DiskSpaceManager::collectCacheFoldersIn(m_data, true);
        // The order in which accounts are found is not part of the check, so the list is sorted
        // before it is compared.
        std::sort(folders.begin(), folders.end());
        // Folders are listed by account, whether or not they exist: the second account has no
        // coursewares or temp on disk. The linked account is left out.
        QCOMPARE(folders, (QVector<QString>{acc("coursewares"), acc("replays"), acc("temp"),
                                            m_data + "/15900000000/coursewares", m_data + "/15900000000/replays",
                                            m_data + "/15900000000/temp"}));
        // Without the temp folders, two accounts with two folders each remain.
        QCOMPARE(DiskSpaceManager::collectCacheFoldersIn(m_data, false).size(), 4);
        QVERIFY(DiskSpaceManager::collectCacheFoldersIn(m_data + "/missing", true).isEmpty());
        // The temp folder holds plain files and no subfolders, so nothing in it can pass for an
        // account.
        QVERIFY(DiskSpaceManager::collectCacheFoldersIn(acc("temp"), true).isEmpty());
    }

    void dataFolderComesFromTheGlobalSettings()
    {
        QSettings ini(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/userdata.ini",
                      QSettings::IniFormat);
        ini.setValue(QStringLiteral("DATACACHEDIR/DATACACHEDIR"), m_data + "/");
        // The value is written out to the file at once, so that the global settings read it from
        // there.
        ini.sync();
        QCOMPARE(VX::GlobalConfig::GetInstance()->GetDataCacheDir(), m_data + "/");
        QVector<QString> fromSettings = DiskSpaceManager::collectCacheFolders(true);
        QVector<QString> direct = DiskSpaceManager::collectCacheFoldersIn(m_data + "/", true);
        QCOMPARE(fromSettings, direct);
        QCOMPARE(fromSettings.size(), 6);
    }

    void ageLimits_data()
    {
        QTest::addColumn<qint64>("free");
        QTest::addColumn<int>("days");
        QTest::newRow("none") << qint64(0) << 3;
        // 1073741823 is 1024 * 1024 * 1024 - 1. The short limit applies strictly below 1 GiB, and
        // exactly 1 GiB already gets 30 days.
        QTest::newRow("just below 1 GiB") << qint64(1073741823) << 3;
        QTest::newRow("1 GiB") << qint64(1073741824) << 30;
        QTest::newRow("plenty") << kPlenty << 30;
        // A negative size means that the free space could not be found out. It falls below the
        // limit and so gets the strict 3 days.
        QTest::newRow("unknown volume") << qint64(-1) << 3;
    }

    void ageLimits()
    {
        QFETCH(qint64, free);
        QFETCH(int, days);
        QCOMPARE(DiskSpaceManager::ageLimitDays(free), days);
    }

    void entryAgeUsesBirthOrModification()
    {
        const QString path = acc("coursewares/old.pdf");
        const QFileInfo info(path);
        // Not every file system records a birth time. Where it does, it wins over the modification
        // time, which init set 40 days back for this file.
        if (info.birthTime().isValid())
            QCOMPARE(DiskSpaceManager::entryTime(info), info.birthTime());
        else
            QCOMPARE(DiskSpaceManager::entryTime(info), info.lastModified());
    }

    void agingWithPlentyOfSpace()
    {
        auto manager = makeManager(kPlenty);
        QVERIFY(manager->startAgeing());
        // The pass runs on another thread, so the files may be checked only after it has been
        // joined.
        QVERIFY(manager->wait(10000));
        QVERIFY(!QFileInfo::exists(acc("coursewares/old")));
        // Exactly 30 days old and gone: an entry is removed when its age reaches the limit, not
        // just when it exceeds it.
        QVERIFY(!QFileInfo::exists(acc("coursewares/month")));
        QVERIFY(QFileInfo::exists(acc("coursewares/recent/inner.bin")));
        QVERIFY(!QFileInfo::exists(acc("coursewares/old.pdf")));
        QVERIFY(QFileInfo::exists(acc("coursewares/three.pdf")));
        QVERIFY(!QFileInfo::exists(acc("replays/old.rec")));
        QVERIFY(QFileInfo::exists(acc("replays/new.rec")));
        QVERIFY(!QFileInfo::exists(acc("temp/old.tmp")));
        QVERIFY(QFileInfo::exists(acc("temp/new.tmp")));
        // Asks for the link itself, because exists() would follow it and report on the target.
        QVERIFY(!QFileInfo(acc("coursewares/link")).isSymLink());
        QVERIFY(QFileInfo::exists(m_outside + "/keep/precious.txt"));
        // The linked account leads out of the data folder, so its 90 day old file must not be
        // touched.
        QVERIFY(QFileInfo::exists(m_outside + "/foreign/coursewares/old.pdf"));
        QVERIFY(!QFileInfo::exists(m_data + "/15900000000/replays/old.rec"));
    }

    void agingWithLittleSpace()
    {
        auto manager = makeManager(kLittle);
        QVERIFY(manager->startAgeing());
        QVERIFY(manager->wait(10000));
        // 29 days is enough to be removed now, as the limit has dropped from 30 days to 3. The
        // file of 2 days below stays.
        QVERIFY(!QFileInfo::exists(acc("coursewares/recent")));
        QVERIFY(!QFileInfo::exists(acc("coursewares/three.pdf")));
        QVERIFY(QFileInfo::exists(acc("coursewares/two.pdf")));
        QVERIFY(QFileInfo::exists(acc("replays/new.rec")));
        QVERIFY(QFileInfo::exists(acc("temp/new.tmp")));
        QVERIFY(QFileInfo::exists(m_outside + "/keep/precious.txt"));
    }

    void calendarDaysCount()
    {
        // Made late in the evening three days back, checked early today: three calendar days old.
        auto manager = makeManager(kLittle);
        const QDateTime morning(QDate::currentDate(), QTime(8, 0));
        // From 23:00 three days ago to 08:00 today is 57 hours, less than three full days, yet the
        // dates are three apart.
        const QDateTime lastEvening(QDate::currentDate().addDays(-3), QTime(23, 0));
        manager->setClock([morning] { return morning; });
        manager->setEntryTime([lastEvening](const QFileInfo&) { return lastEvening; });
        QVERIFY(manager->startAgeing());
        QVERIFY(manager->wait(10000));
        // The replaced entry time gives every entry the same age, so the ones that init made
        // recent go too.
        QCOMPARE(countEntries(acc("coursewares")), 0);

        // Almost three full days, but only two calendar days: kept.
        QVERIFY(makeFile(acc("coursewares/again.pdf"), 0));
        // From 00:01 two days ago to 23:59 today is 71 hours and 58 minutes, but the dates are
        // just two apart, below the limit of 3.
        const QDateTime nearlyThree = QDateTime(QDate::currentDate().addDays(-2), QTime(0, 1));
        manager->setEntryTime([nearlyThree](const QFileInfo&) { return nearlyThree; });
        manager->setClock([] { return QDateTime(QDate::currentDate(), QTime(23, 59)); });
        // A manager whose pass has ended can be started again, and the new clock and entry time
        // apply to this pass.
        QVERIFY(manager->startAgeing());
        QVERIFY(manager->wait(10000));
        QVERIFY(QFileInfo::exists(acc("coursewares/again.pdf")));
    }

    void startAgeingRefusedWhileRunning()
    {
        auto manager = makeManager(kPlenty);
        std::atomic<bool> reached{false};
        // Holds the worker at an entry until it is interrupted, so the second start is sure to
        // meet a running pass.
        manager->setEntryTime([&reached](const QFileInfo& entry) {
            holdUntil(reached, nullptr);
            return modificationTime(entry);
        });
        QVERIFY(manager->startAgeing());
        QTRY_VERIFY(reached.load());
        QVERIFY(!manager->startAgeing());
        // The stop requests the interruption that frees the held worker and returns after the
        // thread has ended.
        manager->stop();
        QVERIFY(!manager->isRunning());
    }

    void stopDuringAPass()
    {
        auto manager = makeManager(kLittle);
        std::atomic<bool> reached{false};
        std::atomic<int> calls{0};
        manager->setEntryTime([&](const QFileInfo& entry) {
            // The first entry passes normally and the second one blocks, so the stop arrives in
            // the middle of a pass.
            if (++calls == 2)
                holdUntil(reached, nullptr);
            return modificationTime(entry);
        });
        QVERIFY(manager->startAgeing());
        QTRY_VERIFY(reached.load());
        QElapsedTimer timer;
        timer.start();
        manager->stop();
        // Well below the 10 second cap in holdUntil, so it was the interruption that ended the
        // wait and not the timeout.
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY(manager->isFinished());
        // No third entry was looked at, so the pass checks for the stop between entries.
        QCOMPARE(calls.load(), 2);
        // Most of the old entries are still there: the pass ended early.
        QVERIFY(QFileInfo::exists(acc("temp/old.tmp")));
        QVERIFY(QFileInfo::exists(m_data + "/15900000000/replays/old.rec"));
    }

    void clearEmptiesCoursewaresAndReplaysOnly()
    {
        auto manager = makeManager(kPlenty);
        QSignalSpy started(manager.get(), &DiskSpaceManager::clearAllCacheStart);
        QSignalSpy finished(manager.get(), &DiskSpaceManager::clearAllCacheFinished);
        manager->clearAllCache();
        // The start signal is sent during the call itself, while the finish arrives later through
        // the event loop that QTRY_COMPARE runs.
        QCOMPARE(started.count(), 1);
        QVERIFY(manager->isClearing());
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!manager->isClearing());
        QCOMPARE(countEntries(acc("coursewares")), 0);
        // Clearing ignores age: the replay made today goes as well. Both files in temp stay.
        QCOMPARE(countEntries(acc("replays")), 0);
        QCOMPARE(countEntries(m_data + "/15900000000/replays"), 0);
        QCOMPARE(countEntries(acc("temp")), 2);
        QVERIFY(QFileInfo::exists(m_outside + "/keep/precious.txt"));
        QVERIFY(QFileInfo::exists(m_outside + "/foreign/coursewares/old.pdf"));
    }

    void stopClearAndTheFinishedTaskIsTheOneDeleted()
    {
        auto manager = makeManager(kPlenty);
        QSignalSpy started(manager.get(), &DiskSpaceManager::clearAllCacheStart);
        QSignalSpy finished(manager.get(), &DiskSpaceManager::clearAllCacheFinished);

        std::atomic<bool> firstReached{false}, releaseFirst{false};
        // The release flag makes this remover ignore interruption, so the first clear stays stuck
        // in its removal even after it has been told to stop.
        manager->setRemover([&](const QFileInfo& entry) {
            holdUntil(firstReached, &releaseFirst);
            DiskSpaceManager::removeEntry(entry);
        });
        manager->clearAllCache();
        QTRY_VERIFY(firstReached.load());
        // A clear is already running, so this call is ignored and no second start signal is sent.
        manager->clearAllCache();
        QCOMPARE(started.count(), 1);

        // The first clear is asked to stop but is still inside its removal.
        manager->stopClearAllCache();
        // The manager counts as idle as soon as the stop is requested, although the old task is
        // still running. That is what lets a new clear start beside it.
        QVERIFY(!manager->isClearing());

        std::atomic<bool> secondReached{false}, releaseSecond{false};
        manager->setRemover([&](const QFileInfo& entry) {
            holdUntil(secondReached, &releaseSecond);
            DiskSpaceManager::removeEntry(entry);
        });
        manager->clearAllCache();
        QCOMPARE(started.count(), 2);
        QTRY_VERIFY(secondReached.load());

        // The old task finishes first. Its end is reported, but it must not reset the state that
        // now belongs to the second clear.
        releaseFirst = true;
        QTRY_COMPARE(finished.count(), 1);
        // The second clear is still the running one.
        QVERIFY(manager->isClearing());
        // Still refused, which shows that the second clear kept its place after the first one
        // ended.
        manager->clearAllCache();
        QCOMPARE(started.count(), 2);

        releaseSecond = true;
        QTRY_COMPARE(finished.count(), 2);
        QVERIFY(!manager->isClearing());
        QCOMPARE(countEntries(acc("coursewares")), 0);
    }

    void stopJoinsARunningClear()
    {
        auto manager = makeManager(kPlenty);
        std::atomic<bool> reached{false};
        std::atomic<int> calls{0};
        manager->setRemover([&](const QFileInfo& entry) {
            ++calls;
            holdUntil(reached, nullptr);
            DiskSpaceManager::removeEntry(entry);
        });
        manager->clearAllCache();
        QTRY_VERIFY(reached.load());
        // Joins the clearing task, so the remover is not called afterwards and the atomics it
        // refers to may go out of scope.
        manager->stop();
        QCOMPARE(calls.load(), 1);
        QVERIFY(!manager->isClearing());
        // Which folder is cleared first is left open, so the sum is checked: one removal can't
        // have emptied both.
        QVERIFY(countEntries(acc("coursewares")) + countEntries(acc("replays")) > 0);
    }

    void emptyDataFolderDoesNothing()
    {
        auto manager = std::make_unique<DiskSpaceManager>();
        const QString empty = QFileInfo(m_data).absolutePath() + "/empty";
        QVERIFY(QDir().mkpath(empty));
        manager->setDataFolder(empty);
        QSignalSpy finished(manager.get(), &DiskSpaceManager::clearAllCacheFinished);
        // Starting succeeds although there is nothing to age, and a clear of nothing still sends
        // its finish signal.
        QVERIFY(manager->startAgeing());
        QVERIFY(manager->wait(5000));
        manager->clearAllCache();
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(QFileInfo::exists(acc("coursewares/old.pdf")));
    }
};

VX_TEST_CORE_MAIN(TestDiskSpaceManager)
#include "tst_diskspacemanager.moc"
