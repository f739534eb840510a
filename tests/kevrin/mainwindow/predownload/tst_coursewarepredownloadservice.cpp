// The pre-download against the local service process: after a refresh of the schedule the
// main courseware of every course lands in the courseware folder, a deck as the folder of
// its package.
#include "clientfixture.h"
#include "localservicefixture.h"
#include "signedinclient.h"
#include "testenvironment.h"
#include "zipbuilder.h"

#include "kevrin/common/timecalibrator.h"
#include "kevrin/coursewarecache/coursewarecacheinfo.h"
#include "kevrin/mainwindow/predownload/maincoursewarecachemanager.h"
#include "kevrin/mainwindow/schedule/data/coursedataholder.h"

#include <QtTest>

#include <memory>

using namespace VX;
using VX::Test::LocalServiceProcess;

// Takes what the schedule lists as the expectation, instead of a fixed set of files, and compares
// it with the folder in both directions: every listed entry is there, and nothing else is.
class TstCoursewarePredownloadService : public QObject {
    Q_OBJECT

private:
    LocalServiceProcess m_service;

private slots:
    void initTestCase()
    {
        TimeCalibrator::instance()->setUtc8Available(true);
        QVERIFY(m_service.start());
        VX::Test::startClientAgainst(m_service.httpAuthority(), m_service.pushAuthority());
    }

    void cleanupTestCase()
    {
        // Downloads are stopped while the client still runs, and the service goes last because the
        // client talks to it until then.
        MainCoursewareCacheManager::stopAll();
        VX::Test::stopClient();
        m_service.stop();
    }

    void scheduleFillsTheCoursewareFolder()
    {
        auto push = VX::Test::signInClient(m_service, QStringLiteral("13800000011"));
        QVERIFY(push);
        // Made first, as the main window makes it: it follows the holder's lists from then on.
        MainCoursewareCacheManager::instance();
        CourseDataHolder* holder = CourseDataHolder::getInstance();
        // Listens before refresh() is called, so the signal cannot be missed.
        QSignalSpy finished(holder, &CourseDataHolder::refreshFinished);
        holder->refresh();
        QVERIFY(finished.wait(VX::Test::scaledTimeout(10000)));

        QList<CoursewareCacheInfo> expected;
        int decks = 0;
        for (const CourseObjects& day : holder->courseMap()) {
            for (const auto& course : day) {
                // Courses without a net path have no courseware to fetch, so they must not be
                // waited for.
                if (course->info.mate_info.net_path.isEmpty())
                    continue;
                expected << CoursewareCacheInfo::fromMateInfo(course->info.mate_info);
                decks += expected.last().isZip() ? 1 : 0;
            }
        }
        // Guards the checks below: with an empty list all_of() is true at once and the test would
        // pass without a single download.
        QVERIFY(expected.size() >= 3);
        QVERIFY(decks >= 1);
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(expected.cbegin(), expected.cend(),
                                             [](const CoursewareCacheInfo& info) { return info.isCached(); }),
                                 30000);
        // An entry can count as cached before its task has ended. The folder is listed only after
        // the last task is gone, so nothing temporary is caught in it.
        QTRY_VERIFY_WITH_TIMEOUT(MainCoursewareCacheManager::instance()->runningPaths().isEmpty(), 10000);
        for (const CoursewareCacheInfo& info : expected) {
            const QFileInfo entry(info.cachePath());
            if (info.isZip()) {
                QVERIFY2(entry.isDir(), qPrintable(info.cachePath()));
                const QStringList tree = VX::Test::treeOf(info.cachePath());
                // A tree line is the file name, an equals sign and the content, so this wants an
                // index.html at the top of the package that begins with markup.
                QVERIFY(std::any_of(tree.cbegin(), tree.cend(),
                                    [](const QString& line) { return line.startsWith(QLatin1String("index.html=<")); }));
            } else {
                QVERIFY2(entry.isFile() && entry.size() > 0, qPrintable(info.cachePath()));
                QFile file(info.cachePath());
                QVERIFY(file.open(QIODevice::ReadOnly));
                // A PDF begins with these five bytes. An error page saved under the deck's name
                // would have a size too, but fail here.
                QVERIFY(file.read(5) == "%PDF-");
            }
        }
        // Nothing else: no side files or folders left.
        const QStringList left = QDir(UserConfig::GetInstance()->GetCoursewareDir())
                                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // Sets, because the order of the listing does not matter and two courses may share one
        // file. The listing includes hidden entries, so a hidden leftover fails the comparison.
        QSet<QString> names;
        for (const CoursewareCacheInfo& info : expected)
            names.insert(QFileInfo(info.cachePath()).fileName());
        QCOMPARE(QSet<QString>(left.cbegin(), left.cend()), names);
        push.reset();
    }
};

VX_TEST_MAIN(TstCoursewarePredownloadService)
#include "tst_coursewarepredownloadservice.moc"
