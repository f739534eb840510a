/*
 * Tests how courseware is downloaded into the cache folder of the signed-in account, with a test
 * HTTP server that hands out bodies built here. A record turns a file name and URL into a cache
 * path, the factory makes a plain or an unpacking task from it, and the tests run that task to its
 * one end signal and then compare what lies on disk. The account, the network thread, the
 * one-thread global pool and the log sink are shared by the whole process and set up once. The
 * cache folder is emptied before each test, which needs an account, so a test that signs out has
 * to sign in again before it ends.
 */
#include "logcapture.h"
#include "testpaths.h"
#include "httpserver.h"
#include "testenvironment.h"
#include "zipbuilder.h"

#include "base/fileutility.h"
#include "base/logfront.h"
#include "kevrin/coursewarecache/coursecompressedcachetask.h"
#include "kevrin/coursewarecache/coursewarecachetaskfactory.h"
#include "kevrin/http/courseinfo.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/settings/userconfig.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <mutex>

using VX::CourseCacheTask;
using VX::CourseCompressedCacheTask;
using VX::CoursewareCacheInfo;
using VX::CoursewareCacheTaskFactory;
using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::ZipItem;
using VX::Test::ZipItems;

namespace {

// The helper process of the kill test gets the same account, so that it works in the same cache
// folder as this process.
const QString kAccount = QStringLiteral("13800000021");

// The digest as lower-case hex, the form in which it appears at the end of a cache path.
QString md5(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Needs a signed-in account, since the instance is used unchecked. A test that signs out stores
// the folder in a local beforehand.
QString coursewareDir() { return VX::UserConfig::GetInstance()->GetCoursewareDir(); }

// Every path below the private root of the test, folders marked with "/".
QStringList everythingUnder(const QString& root)
{
    QStringList paths;
    // Hidden and system entries are included so that dot files and dangling links show up too.
    // Links to folders are not followed, so the walk stays below the root.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Cutting off the root keeps the leading slash: with root /t, the file /t/a/b becomes
        // /a/b. A link to a folder gets no trailing slash, so it cannot pass for a real folder.
        paths << path.mid(root.size()) + (it.fileInfo().isDir() && !it.fileInfo().isSymLink() ? "/" : "");
    }
    // The iterator promises no order, and callers compare whole lists.
    paths.sort();
    return paths;
}

// The parent of HOME: for a HOME of /t/home this is /t, so changes beside the home folder are seen
// as well.
QString testRoot() { return QFileInfo(QString::fromLocal8Bit(qgetenv("HOME"))).absolutePath(); }

QStringList outsideCoursewareDir(QStringList paths)
{
    // Made relative in the same way as the paths of everythingUnder(), which works because the
    // courseware folder lies below the test root. The folder path ends in a separator, like the
    // folder entries in the list, so the folder itself is dropped along with its content.
    const QString inside = coursewareDir().mid(testRoot().size());
    paths.erase(std::remove_if(paths.begin(), paths.end(),
                               [&inside](const QString& path) { return path.startsWith(inside); }),
                paths.end());
    return paths;
}

// How a task ended.
struct TaskEnd {
    // One of "finished", "failed" or "stopped".
    QString signal;
    // First argument of the signal that ended the task.
    QString path;
    // Second argument of taskNetError; it stays 0 for the other two ends.
    int code = 0;
};

// Starts the task, unless told not to, and runs the event loop for up to 20 seconds until one of
// the three end signals arrives. Returns false on a timeout, with the result untouched, and also
// when more than one end signal was sent, so check the return value before reading the result.
bool runToEnd(const QSharedPointer<CourseCacheTask>& task, TaskEnd* end, bool start = true)
{
    // The spies are connected before the start, so an end signalled from within start() is counted
    // as well.
    QSignalSpy finished(task.data(), &VX::DownloadTask::finished);
    QSignalSpy failed(task.data(), &VX::DownloadTask::taskNetError);
    QSignalSpy stopped(task.data(), &VX::DownloadTask::stopped);
    if (start)
        task->start();
    if (!QTest::qWaitFor([&] { return finished.size() + failed.size() + stopped.size() > 0; }, 20000))
        return false;
    if (!finished.isEmpty()) {
        *end = {QStringLiteral("finished"), finished.first().at(0).toString(), 0};
    } else if (!failed.isEmpty()) {
        *end = {QStringLiteral("failed"), failed.first().at(0).toString(), failed.first().at(1).toInt()};
    } else {
        *end = {QStringLiteral("stopped"), stopped.first().at(0).toString(), 0};
    }
    // Exactly one end.
    QTest::qWait(20);
    // The short wait ran the event loop, so a second end that was already queued has been counted
    // by now.
    return finished.size() + failed.size() + stopped.size() == 1;
}

// Holds the only thread of the global pool until released, so an unpacking waits in line.
class PoolBlocker : public QRunnable {
public:
    // The blocker lives on the stack of a test, so the pool must not delete it after run().
    PoolBlocker() { setAutoDelete(false); }
    // Two semaphores form a handshake: the first tells block() that the pool thread is taken, the
    // second keeps that thread here until release().
    void run() override
    {
        m_started.release();
        m_release.acquire();
    }
    // Returns once run() really occupies the thread. It holds up other work only because
    // initTestCase() limits the pool to one thread; with two, an unpacking would slip past.
    void block()
    {
        QThreadPool::globalInstance()->start(this);
        m_started.acquire();
    }
    // Waits until the pool is idle, so an unpacking that was queued behind the blocker has ended
    // too when this returns. The calling thread handles no events meanwhile, so whatever the
    // worker posted to it is still pending.
    void release()
    {
        m_release.release();
        QThreadPool::globalInstance()->waitForDone();
    }

private:
    QSemaphore m_started;
    QSemaphore m_release;
};

// The error lines logged since the capture was last cleared.
QStringList errorLines() { return VX::Test::LogCapture::linesAtLeast(VX::LOG_LEVEL_CRITICAL); }

// Writes the archive to a temporary folder and reads it back, since writeZip() works on a path.
// The folder goes when the function returns; the result is empty if the archive could not be
// written.
QByteArray zipBytes(const ZipItems& items)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.zip"));
    if (!VX::Test::writeZip(path, items))
        return QByteArray();
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Sets the Unix mode of the entry to -1. The rows whose names contain backslashes are built with
// it.
ZipItem dosFile(const QByteArray& name, const QByteArray& data)
{
    ZipItem item = ZipItem::file(name, data);
    item.unixMode = -1;
    return item;
}

} // namespace

class TestCoursewareCache : public QObject {
    Q_OBJECT

private:
    // One server for all tests. It is started in initTestCase(), before serve() asks it for a URL.
    HttpServer m_server;
    // Makes every served path unique: /cw/1/deck.zip, then /cw/2/deck.zip. Packages of the same
    // name thus get different URLs, and with them different digests and cache paths.
    int m_serial = 0;

    // Serves the bytes under a path of their own; the URL to fetch them.
    QString serve(const QByteArray& body, const QString& name = QStringLiteral("deck.zip"),
                  const QByteArray& holdTag = QByteArray())
    {
        const QString path = QStringLiteral("/cw/%1/%2").arg(++m_serial).arg(name);
        HttpScript script;
        script.body = body;
        // A reply given a tag by the test is held back by the server until the test releases that
        // tag.
        script.holdTag = holdTag;
        m_server.setReply(path.toUtf8(), script);
        return m_server.url(path);
    }

    // The direct entries of the cache folder by name, hidden ones included, so that a forgotten
    // side file beside the expected entry makes a comparison fail.
    QStringList leftInCache() const
    {
        return QDir(coursewareDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        VX::GlobalNetworkManager::instance()->startThread();
        QVERIFY(VX::UserConfig::CreateInstance(kAccount));
        // PoolBlocker depends on this: with a single thread, one blocked job holds up every
        // unpacking.
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        // The program's settings reach their file on the first pass of the event loop: now,
        // not while a test compares what is below the private root.
        QCoreApplication::processEvents();
        // From here on log lines reach the capture that errorLines() reads.
        VX::setLogSink(&VX::Test::LogCapture::sink);
    }

    void cleanupTestCase()
    {
        VX::GlobalNetworkManager::instance()->exitThread();
        VX::UserConfig::DestroyInstance();
    }

    void init()
    {
        // Runs before each test and before each data row, so no row sees the cache of the one
        // before it. A folder that does not exist counts as removed.
        QVERIFY(QDir(coursewareDir()).removeRecursively());
        QVERIFY(QDir().mkpath(coursewareDir()));
    }

    void records()
    {
        const QString url = QStringLiteral("http://cdn.example.com/a b.zip");
        const CoursewareCacheInfo info(QStringLiteral("a b.zip"), url);
        // The space in the URL is hashed as it stands; the constructor does not encode it first.
        QCOMPARE(info.urlMd5, md5(url.toUtf8()));
        QVERIFY(info.isValid());
        QVERIFY(info.isZip());
        QCOMPARE(info.cachePath(), coursewareDir() + QStringLiteral("a b.zip_") + md5(url.toUtf8()));
        QVERIFY(!info.isCached());
        // Existence is all that isCached() asks for: even an empty folder at this path counts.
        // That is why a half-unpacked package must not stand there.
        QVERIFY(QDir().mkpath(info.cachePath()));
        QVERIFY(info.isCached());

        // The suffix is compared with its case, so x.ZIP is not taken for a package.
        QVERIFY(!CoursewareCacheInfo(QStringLiteral("x.ZIP"), QStringLiteral("http://h/x.ZIP")).isZip());
        QVERIFY(!CoursewareCacheInfo(QString(), url).isValid());
        QVERIFY(CoursewareCacheInfo(QStringLiteral("x"), QString()).urlMd5.isEmpty());

        // reset keeps the digest when it gets no URL, and takes the text as it is.
        CoursewareCacheInfo again = info;
        again.reset(QStringLiteral("b.pdf"), QString());
        QCOMPARE(again.urlMd5, info.urlMd5);
        again.reset(QStringLiteral("b.pdf"), QStringLiteral("http://h/b%20c.pdf"));
        QCOMPARE(again.urlMd5, md5("http://h/b%20c.pdf"));
        QCOMPARE(again.fileName, QStringLiteral("b.pdf"));

        // Names that are not one entry of the folder have no cache path.
        for (const QString& name : {QStringLiteral("a\nb"), QStringLiteral("a\tb"), QString(300, QLatin1Char('n'))})
            QVERIFY2(CoursewareCacheInfo(name, url).cachePath().isEmpty(), qPrintable(name));

        // Nobody signed in: no path at all.
        VX::UserConfig::DestroyInstance();
        // The record was made while signed in and still loses its path, because the path is worked
        // out from the current account on each call.
        QVERIFY(info.cachePath().isEmpty());
        QVERIFY(!info.isCached());
        // Signed in again, because init() of the next test asks for the courseware folder.
        QVERIFY(VX::UserConfig::CreateInstance(kAccount));
    }

    void fromMateInfo_data()
    {
        QTest::addColumn<QString>("zipUrl");
        QTest::addColumn<QString>("zipMd5");
        QTest::addColumn<QString>("transUrl");
        QTest::addColumn<QString>("url");
        const QString origin = QStringLiteral("http://h/o.pptx");
        // The package comes first, but only with its checksum; then the translated file, then the
        // original.
        QTest::newRow("package with checksum") << "http://h/p.zip" << "abc" << "http://h/t.pdf" << "http://h/p.zip";
        // The package URL is there, but without a checksum it is passed over for the translated
        // file.
        QTest::newRow("package without checksum") << "http://h/p.zip" << "" << "http://h/t.pdf" << "http://h/t.pdf";
        QTest::newRow("original only") << "http://h/p.zip" << "" << "" << origin;
    }

    void fromMateInfo()
    {
        QFETCH(QString, zipUrl);
        QFETCH(QString, zipMd5);
        QFETCH(QString, transUrl);
        QFETCH(QString, url);
        VX::MateInfo mate;
        mate.net_path = QStringLiteral("/my%20files/deck%20one.pptx");
        mate.origin_url = QStringLiteral("http://h/o.pptx");
        mate.trans_url = transUrl;
        mate.trans_zip_url = zipUrl;
        mate.trans_zip_md5 = zipMd5;
        const CoursewareCacheInfo info = CoursewareCacheInfo::fromMateInfo(mate);
        QCOMPARE(info.url, url);
        // The name is the last part of net_path with %20 decoded, whichever URL was chosen. Even
        // the row that picks p.zip keeps deck one.pptx.
        QCOMPARE(info.fileName, QStringLiteral("deck one.pptx"));
        QCOMPARE(info.urlMd5, md5(url.toUtf8()));
    }

    void digestOfTheEncodedForm()
    {
        VX::MateInfo plain;
        plain.net_path = QStringLiteral("/d/a b.pdf");
        plain.origin_url = QStringLiteral("http://h/a b.pdf");
        VX::MateInfo encoded = plain;
        encoded.origin_url = QStringLiteral("http://h/a%20b.pdf");
        // fromMateInfo() brings both spellings of the URL to one form before hashing, so "a b.pdf"
        // and "a%20b.pdf" share one cache entry.
        QCOMPARE(CoursewareCacheInfo::fromMateInfo(plain).urlMd5, CoursewareCacheInfo::fromMateInfo(encoded).urlMd5);
        CoursewareCacheInfo a;
        CoursewareCacheInfo b;
        a.reset(QStringLiteral("a b.pdf"), plain.origin_url);
        b.reset(QStringLiteral("a b.pdf"), encoded.origin_url);
        // reset() hashes the text it is given, so the same two spellings get different digests
        // here.
        QVERIFY(a.urlMd5 != b.urlMd5);
    }

    void factory_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("url");
        // "plain" for a simple download, "package" for one that is unpacked, "none" when the
        // factory must return a null pointer.
        QTest::addColumn<QString>("kind");
        QTest::newRow("plain") << "a.pdf" << "http://h/a.pdf" << "plain";
        QTest::newRow("package") << "a.zip" << "https://h/a.zip" << "package";
        QTest::newRow("capital suffix") << "a.ZIP" << "http://h/a.ZIP" << "plain";
        QTest::newRow("no url") << "a.pdf" << "" << "none";
        QTest::newRow("no name") << "" << "http://h/a.pdf" << "none";
        // Tasks are made for the http and https rows; a file URL, another scheme or a bare path
        // gets none.
        QTest::newRow("local file") << "a.pdf" << "file:///etc/passwd" << "none";
        QTest::newRow("other scheme") << "a.zip" << "ftp://h/a.zip" << "none";
        QTest::newRow("no scheme") << "a.pdf" << "/etc/passwd" << "none";
        // The newline leaves the record without a cache path, so there is nowhere to put the
        // download.
        QTest::newRow("name with a newline") << "a\n.pdf" << "http://h/a.pdf" << "none";
    }

    void factory()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, url);
        QFETCH(QString, kind);
        const QSharedPointer<CourseCacheTask> task =
            CoursewareCacheTaskFactory::createSharedTask(CoursewareCacheInfo(fileName, url));
        if (kind == QLatin1String("none")) {
            QVERIFY(!task);
            return;
        }
        QVERIFY(task);
        // The package task is a subclass, so the cast gives null for a plain download.
        QCOMPARE(qobject_cast<CourseCompressedCacheTask*>(task.data()) != nullptr, kind == QLatin1String("package"));
        // The shared pointer is the owner. A QObject parent would be a second one and could delete
        // the task under it.
        QVERIFY(!task->parent());
        QCOMPARE(task->getDownloadFilePath(), CoursewareCacheInfo(fileName, url).cachePath());
    }

    void plainFile_data()
    {
        QTest::addColumn<bool>("md5Unknown");
        QTest::newRow("at the cache path") << false;
        QTest::newRow("with the file's digest") << true;
    }

    void plainFile()
    {
        QFETCH(bool, md5Unknown);
        const QByteArray body(100000, 'p');
        const CoursewareCacheInfo info(QStringLiteral("notes.pdf"), serve(body, QStringLiteral("notes.pdf")));
        const auto task = CoursewareCacheTaskFactory::createSharedTask(info);
        QVERIFY(task);
        task->setMd5Unknown(md5Unknown);
        TaskEnd end;
        QVERIFY(runToEnd(task, &end));
        QCOMPARE(end.signal, QStringLiteral("finished"));
        // With the flag set, the digest of the content follows the digest of the URL directly:
        // notes.pdf_ plus the first 32 hex digits plus another 32. Without it the file stays at
        // the plain cache path.
        const QString expected = info.cachePath() + (md5Unknown ? md5(body) : QString());
        QCOMPARE(end.path, expected);
        // The task reports the final name, so its path has to follow the rename.
        QCOMPARE(task->getDownloadFilePath(), expected);
        QFile file(expected);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), body);
        QCOMPARE(leftInCache(), QStringList{QFileInfo(expected).fileName()});
    }

    void digestRenameFails()
    {
        // The digest's name is taken by a folder: the file is not left at the cache path.
        const QByteArray body("content");
        const CoursewareCacheInfo info(QStringLiteral("n.pdf"), serve(body, QStringLiteral("n.pdf")));
        // A folder with something in it stands at the target name, so the file cannot be renamed
        // to it.
        QVERIFY(QDir().mkpath(info.cachePath() + md5(body) + QStringLiteral("/inside")));
        const auto task = CoursewareCacheTaskFactory::createSharedTask(info);
        task->setMd5Unknown(true);
        TaskEnd end;
        QVERIFY(runToEnd(task, &end));
        QCOMPARE(end.signal, QStringLiteral("failed"));
        QCOMPARE(end.code, -1);
        QVERIFY(!QFileInfo::exists(info.cachePath()));
        // The blocking folder is all that remains: the file that was downloaded completely has to
        // be removed again when its rename fails.
        QCOMPARE(leftInCache(), QStringList{QFileInfo(info.cachePath()).fileName() + md5(body)});
    }

    void packages_data()
    {
        QTest::addColumn<QByteArray>("package");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<qint64>("maxEntries");
        // The content's tree; empty for a package that fails.
        QTest::addColumn<QStringList>("tree");

        // 4 GiB, or 4294967296 bytes. The 64-bit constant is needed, as the shifted value does not
        // fit into a 32-bit int.
        const qint64 noCap = Q_INT64_C(4) << 30;
        const qint64 entryCap = 65536;
        const auto good = [&](const char* row, const ZipItems& items, const QStringList& tree) {
            QTest::newRow(row) << zipBytes(items) << noCap << entryCap << tree;
        };
        // Puts a good entry in front of the bad ones, so a file may already be unpacked when the
        // package is refused, and has to go again. The empty tree marks the row as a failure.
        const auto bad = [&](const char* row, const ZipItems& items) {
            QTest::newRow(row) << zipBytes(ZipItems{ZipItem::file("index.html", "<p>")} + items) << noCap
                               << entryCap << QStringList();
        };

        // The tree lists folders with a trailing slash and files as name=content, in sorted order.
        good("plain", {ZipItem::folder("slides/"), ZipItem::file("slides/1.html", "one"), ZipItem::file("index.html", "i")},
             {"index.html=i", "slides/", "slides/1.html=one"});
        // Backslashes count as separators, and the folders above a file are created although the
        // package has no entries for them.
        good("backslash names", {dosFile("slides\\img\\a.png", "png"), dosFile("slides\\1.html", "one")},
             {"slides/", "slides/1.html=one", "slides/img/", "slides/img/a.png=png"});
        ZipItem unixFolder = ZipItem::folder("media");
        // The name lacks the usual trailing slash, so the entry has to be recognised as a folder
        // by its attributes.
        unixFolder.dosFolderBit = true;
        good("folder with Unix bits", {unixFolder, ZipItem::file("media/v.mp4", "v")}, {"media/", "media/v.mp4=v"});
        good("empty package", {}, {});

        bad("climbing out", {ZipItem::file("../x", "evil")});
        // The hidden entries come first to show that they do not keep the later ../x from being
        // noticed.
        bad("hidden entries, then climbing out",
            {ZipItem::file("__MACOSX/._index.html", "meta"), ZipItem::file(".keep", ""), ZipItem::file("../x", "evil")});
        // The target lies inside the test root, so a file written there would turn up when
        // packages() compares the root before and after.
        const QByteArray absolute = QFile::encodeName(testRoot() + QStringLiteral("/escaped-abs"));
        bad("absolute name", {ZipItem::file(absolute, "evil")});
        // Steps into a and then up twice, which ends one level above the unpacking folder although
        // the name does not start with "..".
        bad("climbing out of a folder", {ZipItem::file("a/../../x", "evil")});
        bad("climbing out by backslashes", {dosFile("a\\..\\..\\x", "evil")});
        // The link points at the test root; the package is refused for containing it.
        bad("link", {ZipItem::link("ln", testRoot().toUtf8())});
        bad("drive letter", {dosFile("C:\\x.html", "evil")});
        // No backslash follows the colon, so the drive prefix alone has to be enough for a
        // refusal.
        bad("drive letter, no separator", {ZipItem::file("C:x.html", "evil")});
        // Read at its full length, never cut to a short buffer.
        const QByteArray longName = QByteArray(100, 'a') + '/' + QByteArray(100, 'b') + '/' + QByteArray(100, 'c');
        // The name is 100 + 1 + 100 + 1 + 100 = 302 bytes long, while each part stays below the
        // 255 bytes that common file systems allow for one name.
        good("300-byte name", {ZipItem::file(longName, "deep")},
             {QString(100, 'a') + "/", QString(100, 'a') + "/" + QString(100, 'b') + "/",
              QString::fromLatin1(longName) + "=deep"});
        const ZipItems three{ZipItem::file("1", "1"), ZipItem::file("2", "2"), ZipItem::file("3", "3")};
        // The cap is inclusive: three entries pass with a limit of 3, and the next row fails with
        // four.
        QTest::newRow("entries at the lowered cap") << zipBytes(three) << noCap << qint64(3)
                                                    << QStringList{"1=1", "2=2", "3=3"};
        QTest::newRow("entries over the lowered cap")
            << zipBytes(three + ZipItems{ZipItem::file("4", "4")}) << noCap << qint64(3) << QStringList();
        // The entry announces 10 bytes but holds 64. The difference alone makes the package fail,
        // as both sizes are far below the cap.
        ZipItem lie = ZipItem::file("lie.txt", QByteArray(64, 'L'));
        lie.announcedSize = 10;
        bad("size lie", {lie});
        // 2 MiB of zeros against a cap of 1 MiB.
        QTest::newRow("bomb over the lowered cap")
            << zipBytes({ZipItem::file("zeros.bin", QByteArray(2 * 1024 * 1024, '\0'))}) << qint64(1024 * 1024)
            << entryCap << QStringList();
        const QByteArray whole = zipBytes({ZipItem::file("a.html", QByteArray(5000, 'a')), ZipItem::file("b.html", "b")});
        // A zip keeps its directory at the end, so the first half of the file has lost it.
        QTest::newRow("truncated") << whole.left(whole.size() / 2) << noCap << entryCap << QStringList();
        QTest::newRow("not a zip") << QByteArray("<html>no package here</html>") << noCap << entryCap << QStringList();
        QTest::newRow("nothing") << QByteArray() << noCap << entryCap << QStringList();
    }

    // Downloaded, unpacked and put in place by one rename; a failure leaves nothing at the
    // cache path, no side file and nothing anywhere else below the private root.
    void packages()
    {
        QFETCH(QByteArray, package);
        QFETCH(qint64, maxBytes);
        QFETCH(qint64, maxEntries);
        QFETCH(QStringList, tree);
        const QString root = testRoot();
        // Taken before the task exists, so everything the task creates counts as a change.
        const QStringList before = everythingUnder(root);

        const CoursewareCacheInfo info(QStringLiteral("deck.zip"), serve(package));
        const auto task = CoursewareCacheTaskFactory::createSharedTask(info);
        auto* compressed = qobject_cast<CourseCompressedCacheTask*>(task.data());
        QVERIFY(compressed);
        VX::ZipLimits limits;
        limits.maxBytes = maxBytes;
        limits.maxEntries = maxEntries;
        // Set before the start, so that the limits are in force when the unpacking begins.
        compressed->setZipLimits(limits);
        TaskEnd end;
        QVERIFY(runToEnd(task, &end));

        // An empty tree stands for failure, with one exception: a package without entries succeeds
        // and gives an empty folder. That row is known by its name, so renaming it there means
        // changing it here.
        const bool unpacked = !tree.isEmpty() || QTest::currentDataTag() == QLatin1String("empty package");
        if (unpacked) {
            QCOMPARE(end.signal, QStringLiteral("finished"));
            QCOMPARE(end.path, info.cachePath());
            QVERIFY(QFileInfo(info.cachePath()).isDir());
            QCOMPARE(VX::Test::treeOf(info.cachePath()), tree);
            QCOMPARE(leftInCache(), QStringList{QFileInfo(info.cachePath()).fileName()});
        } else {
            QCOMPARE(end.signal, QStringLiteral("failed"));
            QCOMPARE(end.code, -1);
            QVERIFY(!QFileInfo::exists(info.cachePath()));
            // Neither the downloaded package nor the unpacking folder may stay behind.
            QCOMPARE(leftInCache(), QStringList());
            QVERIFY(!info.isCached());
        }
        // Nothing escaped: the private root changed only inside the courseware folder.
        QCOMPARE(outsideCoursewareDir(everythingUnder(root)), outsideCoursewareDir(before));
    }

    void staleSideFilesGoFirst()
    {
        const QByteArray package = zipBytes({ZipItem::file("index.html", "new")});
        const CoursewareCacheInfo info(QStringLiteral("deck.zip"), serve(package));
        const auto task = CoursewareCacheTaskFactory::createSharedTask(info);
        auto* compressed = qobject_cast<CourseCompressedCacheTask*>(task.data());
        // Sets up what an interrupted attempt can leave: an unpacking folder with content and,
        // below, part of a package. Both paths come from the task itself, so they are the ones it
        // will use.
        QVERIFY(QDir().mkpath(compressed->uncompressDir() + QStringLiteral("/old")));
        QFile stale(compressed->packagePath());
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("half a package");
        stale.close();
        TaskEnd end;
        QVERIFY(runToEnd(task, &end));
        QCOMPARE(end.signal, QStringLiteral("finished"));
        // A leftover folder would appear as "old/" in this list, so the unpacking must have begun
        // with an empty folder.
        QCOMPARE(VX::Test::treeOf(info.cachePath()), QStringList{"index.html=new"});
        QCOMPARE(leftInCache(), QStringList{QFileInfo(info.cachePath()).fileName()});
    }

    void sameNameTwoUrls()
    {
        const QByteArray first = zipBytes({ZipItem::file("index.html", "first")});
        const QByteArray second = zipBytes({ZipItem::file("index.html", "second")});
        const CoursewareCacheInfo a(QStringLiteral("deck.zip"), serve(first));
        const CoursewareCacheInfo b(QStringLiteral("deck.zip"), serve(second));
        const auto ta = CoursewareCacheTaskFactory::createSharedTask(a);
        const auto tb = CoursewareCacheTaskFactory::createSharedTask(b);
        // Both tasks have the same file name, so the digest of the URL has to keep their working
        // folders apart; otherwise two packages could mix.
        QVERIFY(qobject_cast<CourseCompressedCacheTask*>(ta.data())->uncompressDir()
                != qobject_cast<CourseCompressedCacheTask*>(tb.data())->uncompressDir());
        TaskEnd end;
        QVERIFY(runToEnd(ta, &end));
        QVERIFY(runToEnd(tb, &end));
        QCOMPARE(VX::Test::treeOf(a.cachePath()), QStringList{"index.html=first"});
        QCOMPARE(VX::Test::treeOf(b.cachePath()), QStringList{"index.html=second"});
    }

    // While the package waits for the pool, the entry is not cached; stopped or gone, the
    // task leaves nothing behind and the next attempt starts clean.
    void unpackingWaitsAndStops_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("runs to the end") << "run";
        QTest::newRow("stopped") << "stop";
        QTest::newRow("task gone") << "drop";
    }

    void unpackingWaitsAndStops()
    {
        QFETCH(QString, how);
        const QByteArray package = zipBytes({ZipItem::file("index.html", "i"), ZipItem::file("a/b.html", "b")});
        const CoursewareCacheInfo info(QStringLiteral("deck.zip"), serve(package));
        QSharedPointer<CourseCacheTask> task = CoursewareCacheTaskFactory::createSharedTask(info);
        auto* compressed = qobject_cast<CourseCompressedCacheTask*>(task.data());
        // Both paths are copied now, because the "drop" row destroys the task before they are
        // needed again.
        const QString packagePath = compressed->packagePath();
        const QString unpackDir = compressed->uncompressDir();

        // A stop and a task that went are routine: no error lines.
        VX::Test::LogCapture::clear();
        PoolBlocker blocker;
        // Taken before the task starts: the download can go on, but the unpacking queues behind
        // the blocker.
        blocker.block();
        QSignalSpy finished(task.data(), &VX::DownloadTask::finished);
        QSignalSpy failed(task.data(), &VX::DownloadTask::taskNetError);
        QSignalSpy stopped(task.data(), &VX::DownloadTask::stopped);
        task->start();
        QTRY_VERIFY(QFileInfo::exists(packagePath));
        // The body is first written to a name ending in .tmp, so the package appears under its own
        // name when it is complete and its size can be checked at once.
        QCOMPARE(QFile(packagePath).size(), qint64(package.size()));
        // The whole package is here, yet the entry is not.
        QVERIFY(!info.isCached());
        // Handles events for a moment, so that an end signalled too early would be caught by the
        // spies.
        QTest::qWait(50);
        QVERIFY(!info.isCached());
        QVERIFY(finished.isEmpty() && failed.isEmpty());

        if (how == QLatin1String("stop"))
            task->stop();
        else if (how == QLatin1String("drop"))
            task.reset();
        // Stop or drop came first, so the queued unpacking starts for a task that no longer wants
        // it. When this returns the worker has ended, and its result waits for the event loop.
        blocker.release();

        if (how == QLatin1String("run")) {
            QTRY_COMPARE(finished.size(), 1);
            QCOMPARE(VX::Test::treeOf(info.cachePath()), (QStringList{"a/", "a/b.html=b", "index.html=i"}));
            QVERIFY(!QFileInfo::exists(packagePath) && !QFileInfo::exists(unpackDir));
            QVERIFY2(errorLines().isEmpty(), qPrintable(errorLines().join(QLatin1Char('\n'))));
            return;
        }
        if (how == QLatin1String("stop")) {
            QTRY_COMPARE(stopped.size(), 1);
            QVERIFY(finished.isEmpty() && failed.isEmpty());
            QVERIFY(!QFileInfo::exists(packagePath));
        } else {
            // Delivers whatever the worker posted for the task that is gone; nothing may go wrong
            // while it is handled.
            QCoreApplication::processEvents();
            // Only the package of a task that went stays, for the next attempt to clear.
            QCOMPARE(leftInCache(), QStringList{QFileInfo(packagePath).fileName()});
        }
        QVERIFY(!QFileInfo::exists(unpackDir));
        QVERIFY(!info.isCached());
        QVERIFY2(errorLines().isEmpty(), qPrintable(errorLines().join(QLatin1Char('\n'))));

        TaskEnd end;
        // A new task from the same record uses the same side paths, so it meets the package left
        // by the "drop" row and has to replace it.
        QVERIFY(runToEnd(CoursewareCacheTaskFactory::createSharedTask(info), &end));
        QCOMPARE(end.signal, QStringLiteral("finished"));
        QCOMPARE(leftInCache(), QStringList{QFileInfo(info.cachePath()).fileName()});
    }

    // The user signs out (the account's settings go, then the running pre-downloads are asked
    // to stop) while a package is on its way; its answer may arrive after that. The package
    // goes to the folder the task was made for, never elsewhere, or the task ends stopped,
    // leaving nothing; neither is an error.
    void signedOutWhileDownloading_data()
    {
        QTest::addColumn<bool>("stopAfterBody");
        QTest::newRow("answer arrives") << false;
        QTest::newRow("stopped after the whole body arrived") << true;
    }

    void signedOutWhileDownloading()
    {
        QFETCH(bool, stopAfterBody);
        const QByteArray package = zipBytes({ZipItem::file("index.html", "i"), ZipItem::file("a/b.html", "b")});
        const QByteArray tag = "signout";
        const CoursewareCacheInfo info(QStringLiteral("deck.zip"), serve(package, QStringLiteral("deck.zip"), tag));
        // The folder and the cache path are stored while signed in; after the sign-out the record
        // would give an empty path.
        const QString folder = coursewareDir();
        const QString cachePath = info.cachePath();
        const QString root = testRoot();
        const QStringList before = everythingUnder(root);
        QSharedPointer<CourseCacheTask> task = CoursewareCacheTaskFactory::createSharedTask(info);
        // The name the body has while it is being received. Watching its size shows when the
        // transfer is complete without handling an event.
        const QString bodyFile = qobject_cast<CourseCompressedCacheTask*>(task.data())->packagePath()
                                 + QStringLiteral(".tmp");
        VX::Test::LogCapture::clear();
        QSignalSpy finished(task.data(), &VX::DownloadTask::finished);
        QSignalSpy failed(task.data(), &VX::DownloadTask::taskNetError);
        QSignalSpy stopped(task.data(), &VX::DownloadTask::stopped);
        task->start();
        // The request has reached the server and is held there, so the sign-out below happens in
        // the middle of a download.
        QTRY_COMPARE(m_server.heldCount(tag), 1);

        if (stopAfterBody) {
            QCOMPARE(m_server.release(tag), 1);
            // No event is handled meanwhile: the transfer ends on its own thread and its end
            // waits for this one.
            QDeadlineTimer deadline(VX::Test::scaledTimeout(10000));
            // Sleeps instead of running the event loop, because a handled event could let the task
            // move on before it is stopped.
            while (QFileInfo(bodyFile).size() < package.size() && !deadline.hasExpired())
                QThread::msleep(5);
            QCOMPARE(QFileInfo(bodyFile).size(), qint64(package.size()));
            // Gives the network thread time to post the end of the transfer. stop() then meets a
            // download that is complete but whose end this thread has not yet handled.
            QThread::msleep(300);
            VX::UserConfig::DestroyInstance();
            task->stop();
        } else {
            // The account goes while the answer is still held, so the whole body arrives without
            // one.
            VX::UserConfig::DestroyInstance();
            QCOMPARE(m_server.release(tag), 1);
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished.size() + failed.size() + stopped.size(), 1, 20000);
        // Lets a running unpacking end and then handles what it posted, so a late second signal or
        // file would be seen by the checks below.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        // leftInCache() and outsideCoursewareDir() need an account. The next line makes sure that
        // it gives the same folder as before.
        QVERIFY(VX::UserConfig::CreateInstance(kAccount));
        QCOMPARE(coursewareDir(), folder);

        QVERIFY2(errorLines().isEmpty(), qPrintable(errorLines().join(QLatin1Char('\n'))));
        QVERIFY(failed.isEmpty());
        if (stopAfterBody) {
            QCOMPARE(stopped.size(), 1);
            QCOMPARE(leftInCache(), QStringList());
        } else {
            QCOMPARE(finished.size(), 1);
            // Compared with the path stored before the sign-out: the task must keep its target and
            // not work it out again without an account.
            QCOMPARE(finished.first().at(0).toString(), cachePath);
            QCOMPARE(VX::Test::treeOf(cachePath), (QStringList{"a/", "a/b.html=b", "index.html=i"}));
            QCOMPARE(leftInCache(), QStringList{QFileInfo(cachePath).fileName()});
        }
        QCOMPARE(outsideCoursewareDir(everythingUnder(root)), outsideCoursewareDir(before));
    }

    // The unpacked folder cannot take the cache path (it went before the rename): failure,
    // never finished, nothing in place.
    void placingFails()
    {
        const QByteArray package = zipBytes({ZipItem::file("index.html", "i")});
        const CoursewareCacheInfo info(QStringLiteral("deck.zip"), serve(package));
        const auto task = CoursewareCacheTaskFactory::createSharedTask(info);
        const QString unpackDir = qobject_cast<CourseCompressedCacheTask*>(task.data())->uncompressDir();
        QSignalSpy finished(task.data(), &VX::DownloadTask::finished);
        QSignalSpy failed(task.data(), &VX::DownloadTask::taskNetError);
        PoolBlocker blocker;
        blocker.block();
        task->start();
        QTRY_VERIFY(QFileInfo::exists(qobject_cast<CourseCompressedCacheTask*>(task.data())->packagePath()));
        // The unpacking ends while no event is handled, then its folder goes.
        blocker.release();
        // release() returned after the worker was done, but the rename is made on this thread from
        // an event that has not been handled yet. The content is therefore still under its working
        // name.
        QVERIFY(QFileInfo(unpackDir).isDir());
        QVERIFY(VX::FileUtility::RemoveDir(unpackDir));
        // The event loop runs again here, and the task tries to rename a folder that no longer
        // exists.
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.first().at(1).toInt(), -1);
        QVERIFY(finished.isEmpty());
        QVERIFY(!QFileInfo::exists(info.cachePath()));
        // The downloaded package has to be cleared as well, although the unpacking itself went
        // well.
        QCOMPARE(leftInCache(), QStringList());
    }

    // A client killed while it unpacks leaves no cache entry; the next attempt downloads
    // again and clears what the killed one left.
    void killedWhileUnpacking()
    {
        ZipItems items;
        // 400 files of 64 KiB make 25 MiB, enough work for the helper, which looks every 50
        // microseconds, to catch the unpacking after its first entry.
        for (int i = 0; i < 400; ++i)
            items << ZipItem::file(QStringLiteral("pages/%1.html").arg(i).toUtf8(), QByteArray(64 * 1024, char('a' + i % 26)));
        const QString url = serve(zipBytes(items));
        const CoursewareCacheInfo info(QStringLiteral("deck.zip"), url);

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Account and URL are the same as here, so the helper computes the same cache path and
        // leaves its remains where the next task looks.
        child.start(VX::Test::built(VX_UNPACK_KILLER), {kAccount, url});
        // This thread handles no events while it waits, so the server has to answer the helper
        // without them.
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAllStandardOutput();
        // A process ended by SIGKILL is reported as crashed; a normal exit would mean that the
        // unpacking was not interrupted. The printed line tells the intended kill from another
        // crash.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY2(output.contains("killed mid-unpack"), output.constData());

        QVERIFY(!QFileInfo::exists(info.cachePath()));
        QVERIFY(!info.isCached());
        const auto task = CoursewareCacheTaskFactory::createSharedTask(info);
        auto* compressed = qobject_cast<CourseCompressedCacheTask*>(task.data());
        // Shows that the killed process really left an unpacking folder, without which the second
        // download would have nothing to clear.
        QVERIFY(QFileInfo(compressed->uncompressDir()).isDir());

        TaskEnd end;
        QVERIFY(runToEnd(task, &end));
        QCOMPARE(end.signal, QStringLiteral("finished"));
        // All 400 pages are there, so the entry comes from a complete unpacking and not from the
        // remains of the first.
        QCOMPARE(QDir(info.cachePath() + QStringLiteral("/pages")).entryList(QDir::Files).size(), 400);
        QCOMPARE(leftInCache(), QStringList{QFileInfo(info.cachePath()).fileName()});
    }
};

VX_TEST_CORE_MAIN(TestCoursewareCache)
#include "tst_coursewarecache.moc"
