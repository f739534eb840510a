// The congratulation banner: where it ends on the canvas, its run to the close, and its
// picture: the placeholder, then the download, or the placeholder kept when that fails.

#include "scoretestsupport.h"
#include "testenvironment.h"

#include "apitestserver.h"
#include "httpserver.h"

#include "base/locale.h"
#include "base/widgets/roundimglabel.h"
#include "kevrin/classroomwindow/score/congratulationwidget.h"
#include "kevrin/classroomwindow/score/scorepicture.h"
#include "kevrin/settings/userconfig.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>

using namespace VX;
using VX::Test::HttpScript;
using VX::Test::HttpServer;

// The server runs for the whole class, while each test and each data row gets a fresh canvas. The
// tests steer a banner from outside: through the static timings, which are set by assigning to
// what slideMs(), holdMs() and fadeMs() return, and through the reply scripted for the picture's
// path.
class TestCongratulationWidget : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;
    std::unique_ptr<QWidget> m_canvas;

private slots:
    void initTestCase()
    {
        Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(VX::Test::startApiServer(m_server));
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("13900000343")));
        // The hold is by far the longest phase, so a polling check has about 1.5 seconds to find
        // the banner at rest.
        CongratulationWidget::slideMs() = 50;
        CongratulationWidget::holdMs() = 1500;
        CongratulationWidget::fadeMs() = 50;
    }

    void cleanupTestCase()
    {
        UserConfig::DestroyInstance();
        VX::Test::stopApiServer(m_server);
    }

    void init()
    {
        // The canvas must be shown, because a child widget counts as visible only while its parent
        // is. Its width also fixes the banner's resting place: (1000 - 235) / 2 = 382.5, expected
        // as x = 383.
        m_canvas = std::make_unique<QWidget>();
        m_canvas->resize(1000, 600);
        m_canvas->show();
    }

    void cleanup() { m_canvas.reset(); }

    // On a canvas 1000 wide it slides to (383, 55), then fades, says closed and goes.
    void run()
    {
        // The banner deletes itself after closing, so the QPointer turns null and nothing here
        // deletes it.
        QPointer<CongratulationWidget> banner =
            new CongratulationWidget({7, QStringLiteral("<b>Ming</b>"), QString()}, m_canvas.get());
        QSignalSpy closed(banner.data(), &CongratulationWidget::closed);
        QVERIFY(!banner->isVisible());
        banner->show();
        QCOMPARE(banner->size(), QSize(235, 50));
        // A busy machine may not look before the hold is over: a banner gone fails, not crashes.
        QTRY_COMPARE_WITH_TIMEOUT(banner ? banner->geometry() : QRect(), QRect(383, 55, 235, 50), 10000);
        // text() returns the source string in either format, so the text check alone would also
        // pass for a label that renders the name in bold. The format check proves the tags appear
        // as typed.
        QCOMPARE(banner->line()->textFormat(), Qt::PlainText);
        QVERIFY(banner->line()->text().contains(QStringLiteral("<b>Ming</b>")));
        QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(banner.isNull(), 10000);
    }

    void picture_data()
    {
        // The path also picks the body in picture(): one containing "text" gets bytes that are no
        // image. That row answers 200, so only the content can give it away.
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("downloaded") << QByteArray("/gifts/banner.png") << 200 << true;
        QTest::newRow("download fails") << QByteArray("/gifts/gone.png") << 404 << false;
        QTest::newRow("not a picture") << QByteArray("/gifts/text.png") << 200 << false;
    }

    void picture()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(bool, replaced);
        const QString url = m_server.url(QString::fromLatin1(path));
        const QString local = ScorePicture::localPath(url);
        // A file left by an earlier run would be shown at once, and the first placeholder check
        // would fail.
        QFile::remove(local);
        const QByteArray body = path.contains("text") ? QByteArray("not a picture") : ScoreTest::png(Qt::yellow);
        m_server.setReply(path, ScoreTest::pictureReply<HttpScript>(body, status));
        m_server.clearRequests();
        // The hold must outlast the 20 second waits below, or the banner would delete itself and
        // leave the raw pointer dangling.
        CongratulationWidget::holdMs() = 30000;
        auto* banner = new CongratulationWidget({7, QStringLiteral("Ming"), url}, m_canvas.get());
        // No event loop has run since the constructor, so a download cannot have been delivered
        // yet.
        QVERIFY(banner->picture()->currentKey().startsWith(ScorePicture::placeholder()));
        banner->show();
        if (replaced) {
            QTRY_VERIFY_WITH_TIMEOUT(banner->picture()->currentKey().startsWith(local), 20000);
        } else {
            // A kept placeholder proves something only after the failure was handled: first the
            // request must arrive, then half a second is left for the reply.
            QVERIFY(m_server.waitForRequests(1, 20000));
            QTest::qWait(500);
            QVERIFY2(banner->picture()->currentKey().startsWith(ScorePicture::placeholder()),
                     qPrintable(banner->picture()->currentKey()));
        }
        // Timings are static and would carry over into later tests.
        CongratulationWidget::holdMs() = 1500;
    }

    // A picture already on disk is shown at once; an address that is no web address fetches nothing.
    void localAndRefused()
    {
        const QString url = m_server.url(QStringLiteral("/gifts/ondisk.png"));
        QVERIFY(ScoreTest::writeFile(ScorePicture::localPath(url), ScoreTest::png(Qt::darkGreen)));
        m_server.clearRequests();
        // These two banners live on the stack although the canvas is their parent. They are
        // destroyed when the test returns, before cleanup() deletes the canvas, so they are not
        // deleted twice.
        CongratulationWidget ready({7, QStringLiteral("Ming"), url}, m_canvas.get());
        QVERIFY(ready.picture()->currentKey().startsWith(ScorePicture::localPath(url)));
        CongratulationWidget refused({7, QStringLiteral("Ming"), QStringLiteral("file:///etc/hostname")}, m_canvas.get());
        QVERIFY(refused.picture()->currentKey().startsWith(ScorePicture::placeholder()));
        // Leaves time for a stray request to arrive; the zero covers both banners.
        QTest::qWait(200);
        QCOMPARE(m_server.requestCount(), 0);
    }
};

VX_TEST_MAIN(TestCongratulationWidget)
#include "tst_congratulationwidget.moc"
