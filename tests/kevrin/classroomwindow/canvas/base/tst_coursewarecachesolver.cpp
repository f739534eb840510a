/*
 * Exercises CoursewareCacheSolver against a local HTTP server and the cache folder of a UserConfig
 * instance. The Solver helper builds a record, creates a solver over it and attaches signal spies,
 * so a test can call start() and then check whether it ended in a cached path or a miss. Miss
 * reasons do not travel through the spies; they are read from the captured log as "reason=N" text.
 * Log sink, server, network thread and user config are shared by the whole run, while init()
 * empties the cache folder, log and request list before each test and data row.
 */
#include "httpserver.h"
#include "logcapture.h"
#include "testenvironment.h"
#include "zipbuilder.h"

#include "base/fileutility.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/canvas/base/coursewarecachesolver.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/settings/userconfig.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

using VX::CoursewareCacheSolver;
using VX::CoursewareInfo;
using VX::Test::HttpScript;
using VX::Test::LogCapture;
using VX::Test::ZipItem;

namespace {

// Gives the digest as 32 lowercase hex characters, the form in which the tests expect it at the
// end of a cache path.
QString md5(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Needs the UserConfig instance made in initTestCase(). Tests append a file name straight to the
// result, so they rely on it ending with a separator.
QString coursewareDir() { return VX::UserConfig::GetInstance()->GetCoursewareDir(); }

// Creates missing parent folders first, so nested paths such as slides/1.html work. The bytes
// reach the disk when the local QFile closes on return; an empty array leaves a zero-length file,
// which some tests need.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// One solver over its own record, with its signals recorded.
struct Solver {
    // Declared before the solver and so destroyed after it. A test may edit this record later and
    // hand it to reset().
    CoursewareInfo info;
    std::unique_ptr<CoursewareCacheSolver> solver;
    std::unique_ptr<QSignalSpy> finished;
    std::unique_ptr<QSignalSpy> missed;
    std::unique_ptr<QSignalSpy> started;

    // The URL goes into the one field that matches the type and the other two stay unset, so a
    // solver reading the wrong field would have no address to work with. The spies are attached
    // before any start(), because start() can emit its result before it returns.
    Solver(int type, const QString& netPath, const QString& url, bool download)
    {
        info.id = 3;
        info.type = type;
        info.net_path = netPath;
        if (type == VX::CoursewareWord)
            info.converted_file_url = url;
        else if (type == VX::CoursewarePpt)
            info.zip_file_url = url;
        else
            info.original_file_url = url;
        solver = std::make_unique<CoursewareCacheSolver>(&info, nullptr);
        solver->setDownloadEnabled(download);
        finished = std::make_unique<QSignalSpy>(solver.get(), &CoursewareCacheSolver::cacheDownloadFinished);
        missed = std::make_unique<QSignalSpy>(solver.get(), &CoursewareCacheSolver::cacheMiss);
        started = std::make_unique<QSignalSpy>(solver.get(), &CoursewareCacheSolver::downloadStart);
    }
    QString cachePath() const { return solver->cacheInfo().cachePath(); }
    // An empty string means no finish signal has arrived. After several finishes it still gives
    // the path from the first one.
    QString result() const { return finished->isEmpty() ? QString() : finished->first().at(0).toString(); }
    // Stays true once any outcome was recorded. A test that runs the same solver twice must
    // therefore wait on the particular spy instead.
    bool ended() const { return !finished->isEmpty() || !missed->isEmpty(); }
};

// Goes through a temporary file because writeZip() writes to a path. The content is read into
// memory before the folder is deleted on return.
QByteArray zipBytes(const VX::Test::ZipItems& items)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.zip"));
    VX::Test::writeZip(path, items);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

class TestCoursewareCacheSolver : public QObject {
    Q_OBJECT

private:
    VX::Test::HttpServer m_server;

    // Registers the reply and returns its full URL, so call it before the solver starts. A body is
    // split into 256-byte chunks: 4096 bytes make 16 of them, which together with slowMs keeps a
    // download running long enough to observe.
    QString serve(const QByteArray& path, const QByteArray& body, int slowMs = 0)
    {
        HttpScript script;
        script.body = body;
        script.slowIntervalMs = slowMs;
        script.chunkSize = 256;
        m_server.setReply(path, script);
        return m_server.url(QString::fromUtf8(path));
    }

private slots:
    // The sink goes in first so that messages from the later steps are captured too. The tests
    // need the network thread for downloads and the UserConfig instance for the cache folder.
    void initTestCase()
    {
        VX::setLogSink(LogCapture::sink);
        QVERIFY(m_server.start());
        VX::GlobalNetworkManager::instance()->startThread();
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13800000031")));
    }

    // The network thread ends before the config is destroyed, and the sink is removed last so that
    // shutdown messages still have somewhere to go.
    void cleanupTestCase()
    {
        VX::GlobalNetworkManager::instance()->exitThread();
        VX::UserConfig::DestroyInstance();
        VX::setLogSink(nullptr);
    }

    // Exact counts of log lines and requests depend on this reset, as does every expectation that
    // a file is not cached yet.
    void init()
    {
        LogCapture::clear();
        m_server.clearRequests();
        QVERIFY(QDir(coursewareDir()).removeRecursively());
        QVERIFY(QDir().mkpath(coursewareDir()));
    }

    void urlByKind_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("url");
        QTest::newRow("word takes the converted file") << int(VX::CoursewareWord) << "converted";
        QTest::newRow("deck takes the package") << int(VX::CoursewarePpt) << "package";
        QTest::newRow("pdf takes the original") << int(VX::CoursewarePdf) << "original";
        QTest::newRow("video takes the original") << int(VX::CoursewareVideo) << "original";
    }

    void urlByKind()
    {
        QFETCH(int, type);
        QFETCH(QString, url);
        // All three URLs are filled with different values, so choosing the wrong field shows up as
        // a wrong address. Nothing is started, so the host "h" is never contacted.
        CoursewareInfo info;
        info.type = type;
        info.net_path = QStringLiteral("/folder/file name.docx");
        info.original_file_url = QStringLiteral("http://h/original");
        info.converted_file_url = QStringLiteral("http://h/converted");
        info.zip_file_url = QStringLiteral("http://h/package");
        CoursewareCacheSolver solver(&info, nullptr);
        QCOMPARE(solver.cacheInfo().url, QStringLiteral("http://h/") + url);
        QCOMPARE(solver.cacheInfo().fileName, QStringLiteral("file name.docx"));
        QCOMPARE(solver.urlForType(type), QStringLiteral("http://h/") + url);
    }

    // Already cached: reported at once, with no download announced and no request made.
    void cachedFile()
    {
        Solver s(VX::CoursewarePdf, QStringLiteral("/d/a.pdf"), m_server.url(QStringLiteral("/a.pdf")), true);
        writeFile(s.cachePath(), "cached");
        // The checks follow without running the event loop, so a cache hit has to be reported from
        // inside start().
        s.solver->start();
        QCOMPARE(s.finished->size(), 1);
        QCOMPARE(s.result(), s.cachePath());
        QVERIFY(s.started->isEmpty() && s.missed->isEmpty());
        // Gives a stray request time to reach the server before the count is taken.
        QTest::qWait(50);
        QCOMPARE(m_server.requestCount(), 0);
    }

    void downloadsWhenAllowed()
    {
        const QString url = serve("/files/b.pdf", "fresh");
        Solver s(VX::CoursewarePdf, QStringLiteral("/d/b.pdf"), url, true);
        QSignalSpy progress(s.solver.get(), &CoursewareCacheSolver::downloadProgressChanged);
        s.solver->start();
        QCOMPARE(s.started->size(), 1);
        QTRY_VERIFY(s.ended());
        QCOMPARE(s.result(), s.cachePath());
        QVERIFY(!progress.isEmpty());
        // The third signal argument is the byte count, and "fresh" has 5 bytes.
        QCOMPARE(progress.last().at(2).toLongLong(), qlonglong(5));
        // The cache name is the last part of net_path, an underscore and the MD5 of the URL.
        QCOMPARE(s.cachePath(), coursewareDir() + QStringLiteral("b.pdf_") + md5(url.toUtf8()));
    }

    void missReasons_data()
    {
        // The number is matched against the "reason=N" text in the log and also selects the setup
        // in missReasons().
        QTest::addColumn<int>("reason");
        QTest::newRow("network error") << 2;
        QTest::newRow("downloads not allowed") << 3;
        QTest::newRow("not a web address") << 4;
        QTest::newRow("nothing at the cache path") << 6;
        QTest::newRow("package with an empty file") << 7;
    }

    void missReasons()
    {
        QFETCH(int, reason);
        std::unique_ptr<Solver> s;
        switch (reason) {
        case 2:
            m_server.setReply("/gone.pdf", HttpScript::text(404, "gone"));
            s = std::make_unique<Solver>(VX::CoursewarePdf, QStringLiteral("/d/gone.pdf"),
                                         m_server.url(QStringLiteral("/gone.pdf")), true);
            s->solver->start();
            break;
        case 3:
            s = std::make_unique<Solver>(VX::CoursewareVideo, QStringLiteral("/d/v.mp4"),
                                         m_server.url(QStringLiteral("/v.mp4")), false);
            s->solver->start();
            break;
        case 4:
            // Downloads are allowed here, so the address itself causes the miss. downloadStart is
            // still emitted before the refusal.
            s = std::make_unique<Solver>(VX::CoursewarePdf, QStringLiteral("/d/p.pdf"), QStringLiteral("file:///etc/passwd"),
                                         true);
            s->solver->start();
            break;
        case 6:
            s = std::make_unique<Solver>(VX::CoursewarePdf, QStringLiteral("/d/x.pdf"),
                                         m_server.url(QStringLiteral("/x.pdf")), true);
            // Reports a finished task directly, without start(), while nothing exists at the cache
            // path. That is why no downloadStart is expected for this reason.
            s->solver->onTaskFinished(s->cachePath());
            QCOMPARE(LogCapture::count(QStringLiteral("CoursewareCacheSolver::onTaskFinished error")), 1);
            break;
        case 7: {
            s = std::make_unique<Solver>(VX::CoursewarePpt, QStringLiteral("/d/deck.pptx"),
                                         m_server.url(QStringLiteral("/deck.zip")), false);
            // A package is cached as a folder. One file has content and the other has none, so the
            // single empty slide is enough to make the entry incomplete. With downloads off, the
            // logged reason is still 7 and not 3.
            writeFile(s->cachePath() + QStringLiteral("/index.html"), "index");
            writeFile(s->cachePath() + QStringLiteral("/slides/1.html"), QByteArray());
            s->solver->start();
            // The broken entry goes, so that the next attempt fetches the package again.
            QVERIFY(!QFileInfo::exists(s->cachePath()));
            break;
        }
        }
        // The 404 arrives through the event loop, so the outcome is polled.
        QTRY_VERIFY(s->ended());
        QCOMPARE(s->missed->size(), 1);
        QVERIFY(s->finished->isEmpty());
        QCOMPARE(LogCapture::count(QStringLiteral("reason=%1").arg(reason)), 1);
        // Reasons 2 and 4 come after a download was announced; 3, 6 and 7 end without one.
        QCOMPARE(s->started->size(), reason == 2 || reason == 4 ? 1 : 0);
    }

    // Two solvers for one courseware: the second finds the download running.
    void secondWhileFirstRuns()
    {
        // The slow reply keeps the first download busy while the second solver starts.
        const QString url = serve("/slow.pdf", QByteArray(4096, 's'), 20);
        Solver first(VX::CoursewarePdf, QStringLiteral("/d/slow.pdf"), url, true);
        Solver second(VX::CoursewarePdf, QStringLiteral("/d/slow.pdf"), url, true);
        first.solver->start();
        second.solver->start();
        // The miss is reported within start(), under the same reason 4 as a refused address.
        QCOMPARE(second.missed->size(), 1);
        QCOMPARE(LogCapture::count(QStringLiteral("reason=4")), 1);
        QTRY_VERIFY_WITH_TIMEOUT(first.ended(), 10000);
        QCOMPARE(first.result(), first.cachePath());
        // Once it ended, the second finds the file.
        second.solver->start();
        // The earlier miss is still in the second solver's spies, so ended() would prove nothing
        // here; result() does.
        QCOMPARE(second.result(), second.cachePath());
    }

    void goneSolverStopsItsDownload()
    {
        const QString url = serve("/long.pdf", QByteArray(64 * 1024, 'l'), 20);
        auto s = std::make_unique<Solver>(VX::CoursewarePdf, QStringLiteral("/d/long.pdf"), url, true);
        // Copied because the solver is destroyed before the path is checked.
        const QString cachePath = s->cachePath();
        s->solver->start();
        QVERIFY(m_server.waitForRequests(1, 5000));
        // Waits for the partial file, so that the solver is destroyed in the middle of a download
        // and there is something to clean up.
        QTRY_VERIFY(QFileInfo::exists(cachePath + QStringLiteral(".tmp")));
        s.reset();
        // Stopped: its part goes, nothing lands at the cache path, and the path is free again.
        QTRY_VERIFY(!QFileInfo::exists(cachePath + QStringLiteral(".tmp")));
        QVERIFY(!QFileInfo::exists(cachePath));
        // Same path on the server, hence the same URL and cache path, but now with a short body.
        // Finishing shows that the stopped download no longer holds the path.
        Solver again(VX::CoursewarePdf, QStringLiteral("/d/long.pdf"), serve("/long.pdf", "quick"), true);
        again.solver->start();
        QTRY_VERIFY(again.ended());
        QCOMPARE(again.result(), cachePath);
    }

    void spacesInTheUrl()
    {
        const QString url = serve("/my%20files/a%20b.pdf", "spaced");
        // The record carries raw spaces while the solver is expected to hold the %20 form. The
        // hash is taken over that encoded form, whereas the file name part keeps its space.
        const QString written = m_server.url(QStringLiteral("/my files/a b.pdf"));
        Solver s(VX::CoursewarePdf, QStringLiteral("/d/a b.pdf"), written, true);
        QCOMPARE(s.solver->cacheInfo().url, url);
        QCOMPARE(s.cachePath(), coursewareDir() + QStringLiteral("a b.pdf_") + md5(url.toUtf8()));
        s.solver->start();
        QTRY_VERIFY(s.ended());
        QCOMPARE(s.result(), s.cachePath());
        QCOMPARE(m_server.requests().last().path, QByteArray("/my%20files/a%20b.pdf"));
    }

    void oneNameTwoUrls()
    {
        Solver a(VX::CoursewarePdf, QStringLiteral("/course-a/a.pdf"), serve("/course-a/a.pdf", "first"), true);
        Solver b(VX::CoursewarePdf, QStringLiteral("/course-b/a.pdf"), serve("/course-b/a.pdf", "second"), true);
        // Both names are a.pdf, so only the URL hash keeps the two entries apart while they
        // download together.
        QVERIFY(a.cachePath() != b.cachePath());
        a.solver->start();
        b.solver->start();
        QTRY_VERIFY(a.ended() && b.ended());
        QFile first(a.result());
        QFile second(b.result());
        QVERIFY(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly));
        QCOMPARE(first.readAll(), QByteArray("first"));
        QCOMPARE(second.readAll(), QByteArray("second"));
    }

    void packageUnpackedIntoTheCache()
    {
        const QString url = serve("/deck.zip", zipBytes({ZipItem::file("index.html", "i"), ZipItem::file("s/1.html", "1")}));
        Solver s(VX::CoursewarePpt, QStringLiteral("/d/deck.pptx"), url, true);
        s.solver->start();
        QTRY_VERIFY(s.ended());
        QCOMPARE(s.result(), s.cachePath());
        QCOMPARE(VX::Test::treeOf(s.cachePath()), (QStringList{"index.html=i", "s/", "s/1.html=1"}));
        // A second time it is served from the cache.
        m_server.clearRequests();
        // Downloads are off for this solver, so a result can come only from the unpacked folder.
        Solver again(VX::CoursewarePpt, QStringLiteral("/d/deck.pptx"), url, false);
        again.solver->start();
        QCOMPARE(again.result(), again.cachePath());
        QCOMPARE(m_server.requestCount(), 0);
    }

    void resetTakesTheConvertedFile()
    {
        Solver s(VX::CoursewareWord, QStringLiteral("/d/w.docx"), QString(), true);
        s.solver->start();
        QTRY_VERIFY(s.ended());
        QCOMPARE(s.missed->size(), 1);
        // The first start had no converted file URL and ended in a miss. No second start()
        // follows: reset() takes the new record and resolves it by itself.
        s.info.converted_file_url = serve("/w.pdf", "converted");
        s.solver->reset(s.info);
        // Waits on the finish spy because the earlier miss already makes ended() true.
        QTRY_VERIFY(!s.finished->isEmpty());
        QCOMPARE(s.result(), s.cachePath());
        QVERIFY(s.cachePath().endsWith(md5(s.info.converted_file_url.toUtf8())));
    }

    // The solver keeps the record it is given: a record that changes or goes afterwards,
    // as a caller's temporary copy does, changes nothing it serves.
    void keepsItsOwnRecord()
    {
        auto given = std::make_unique<CoursewareInfo>();
        given->type = VX::CoursewarePdf;
        given->net_path = QStringLiteral("/d/first.pdf");
        given->original_file_url = QStringLiteral("http://h/first.pdf");
        CoursewareCacheSolver solver(given.get(), nullptr);
        given->original_file_url = QStringLiteral("http://h/changed.pdf");
        QCOMPARE(solver.urlForType(VX::CoursewarePdf), QStringLiteral("http://h/first.pdf"));

        auto converted = std::make_unique<CoursewareInfo>(*given);
        converted->original_file_url = QStringLiteral("http://h/second.pdf");
        solver.reset(*converted);
        converted->original_file_url = QStringLiteral("http://h/changed-again.pdf");
        // Both records are freed before the last checks, so the values compared there must come
        // from the solver's own copy.
        converted.reset();
        given.reset();
        QCOMPARE(solver.urlForType(VX::CoursewarePdf), QStringLiteral("http://h/second.pdf"));
        QCOMPARE(solver.cacheInfo().url, QStringLiteral("http://h/second.pdf"));
    }

    // Completeness: hidden entries do not count, links are never followed.
    void completeness_data()
    {
        // Entries use a small notation: "b/c=2" is a file b/c containing "2", "b=" an empty file,
        // "empty/" a folder, "ln@" a link to a file and "dir@/" a link to a folder.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("complete");
        QTest::newRow("files with content") << QStringList{"a=1", "b/c=2"} << true;
        QTest::newRow("empty folder") << QStringList{"empty/"} << true;
        QTest::newRow("empty file") << QStringList{"a=1", "b="} << false;
        QTest::newRow("empty file deep") << QStringList{"a=1", "b/c/d="} << false;
        QTest::newRow("hidden empty file") << QStringList{"a=1", ".keep="} << true;
        // The link target has content, so this row fails because of the link and not because of an
        // empty file.
        QTest::newRow("link to a full file") << QStringList{"a=1", "ln@"} << false;
        QTest::newRow("link to a folder") << QStringList{"a=1", "dir@/"} << false;
    }

    void completeness()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, complete);
        // Link targets live outside the checked folder, so they can be reached only through the
        // links.
        QTemporaryDir outside;
        writeFile(outside.filePath(QStringLiteral("full.txt")), "full");
        QTemporaryDir root;
        for (const QString& entry : files) {
            const QString path = root.filePath(entry.section(QLatin1Char('='), 0, 0));
            // Must be tested before the plain "/" case, since "dir@/" also ends with a slash and
            // would become an ordinary folder. Chopping two characters leaves the link name "dir".
            if (entry.endsWith(QLatin1String("@/")))
                QVERIFY(QFile::link(outside.path(), root.filePath(entry.chopped(2))));
            else if (entry.endsWith(QLatin1Char('@')))
                QVERIFY(QFile::link(outside.filePath(QStringLiteral("full.txt")), root.filePath(entry.chopped(1))));
            else if (entry.endsWith(QLatin1Char('/')))
                QVERIFY(QDir().mkpath(path));
            else
                writeFile(path, entry.section(QLatin1Char('='), 1).toUtf8());
        }
        QCOMPARE(CoursewareCacheSolver::checkUncompressedResult(root.path()), complete);
        // A folder that does not exist counts as incomplete, whatever the row.
        QVERIFY(!CoursewareCacheSolver::checkUncompressedResult(root.filePath(QStringLiteral("missing"))));
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in this source file
// and not in a header.
VX_TEST_CORE_MAIN(TestCoursewareCacheSolver)
#include "tst_coursewarecachesolver.moc"
