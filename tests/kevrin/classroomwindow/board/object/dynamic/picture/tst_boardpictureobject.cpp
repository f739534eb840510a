// Pictures on the board: fetched from the loopback server into a temporary cache, reused
// from it, refused sources and pictures, the decoding cap, fitting into the view, quarter
// turns, the upload of a member's own file, and pixels released out of view.

#include "exifjpeg.h"
#include "httpserver.h"
#include "objecttestsupport.h"
#include "pngbuilder.h"
#include "testenvironment.h"

#include "base/locale.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomwindow/board/boardtoolbar.h"
#include "kevrin/classroomwindow/board/handler/boardeventhandler.h"
#include "kevrin/classroomwindow/board/object/dynamic/picture/boardpictureloader.h"
#include "kevrin/classroomwindow/board/object/dynamic/picture/boardpictureobject.h"
#include "kevrin/http/globalnetworkmanager.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstring>
#include <ctime>

using ObjectTest::Board;
using ObjectTest::halves;
using ObjectTest::kLocal;
using ObjectTest::kOther;
using VX::BoardPictureObject;
using VX::BoardScene;
using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::LogCapture;

// QTest::addColumn and QFETCH pass table values by metatype, so HttpScript has to be registered
// before failedAndRefusedPictures_data() can use it as a column.
Q_DECLARE_METATYPE(HttpScript)

namespace {

// Encodes in memory, so that the same bytes can be served by the loopback server and then compared
// with the cache file byte for byte.
QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A file that cannot be opened reads as an empty array, so a missing cache file shows up as a
// failed comparison with the expected bytes.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The picture the board made last.
struct Added {
    // The slot holds this object's address while the connection belongs to the scene. An Added
    // must therefore stay where it is, uncopied, for as long as the scene may announce new
    // elements.
    explicit Added(BoardScene* scene)
    {
        QObject::connect(scene, &BoardScene::elementAdded, scene, [this](VX::BoardStandardObject* object) {
            if (auto* picture = qobject_cast<BoardPictureObject*>(object))
                pictures << picture;
        });
    }
    // Null both when no picture was added and when the newest one has been deleted since, because
    // the QPointer clears itself.
    BoardPictureObject* last() const { return pictures.isEmpty() ? nullptr : pictures.last().data(); }
    QList<QPointer<BoardPictureObject>> pictures;
};

} // namespace

// Runs the board's pictures against a real view, a loopback server and a real cache folder.
// Pictures come in by two routes: the view's addPicture(), as the member adds one, which fits and
// selects it; or a BoardPictureObject built directly or by a sync event, as one received from the
// room, which keeps the geometry it was given. Each case builds its own Board, while the server,
// the network thread and the temporary folder last for the whole run. Downloads and large decodes
// finish later, so the cases wait in the event loop for them.
class TestBoardPictureObject : public QObject {
    Q_OBJECT
private:
    // Shared by the whole run, and init() does not reset its request count. Cases that check for
    // extra requests therefore compare with a count taken shortly before.
    HttpServer m_server;
    QTemporaryDir m_dir;

    // The size a picture takes in the view's pixels.
    static QSize shownPixels(Board& board, BoardPictureObject* picture)
    {
        // Goes through the view's transform and the screen's pixel ratio, then rounds up, so a
        // part of a pixel counts as a whole one: a width of 540.2 at ratio 1 gives 541. The large
        // pictures are expected to hold exactly this many pixels.
        const QRectF rect = picture->deviceTransform(board.view().viewportTransform()).mapRect(picture->objectRect());
        return QSize(int(std::ceil(rect.width() * board.view().devicePixelRatioF())),
                     int(std::ceil(rect.height() * board.view().devicePixelRatioF())));
    }

    QString url(const QString& path) const { return m_server.url(path); }
    QString cacheFolder() const { return VX::UserConfig::GetInstance()->GetCoursewareDir(); }
    QString cachePathOf(const QString& address) const
    {
        // Folder and file name are joined as they are, with no separator put between them.
        return cacheFolder() + VX::UserConfig::CacheFileName(QUrl(address));
    }
    QString localFile(const QString& name, const QImage& image)
    {
        // The suffix of the name picks the format QImage writes. A failed save gives a null path
        // instead of the name of a file that is not there.
        const QString path = m_dir.filePath(name);
        return image.save(path) ? path : QString();
    }

private slots:
    // The locale is loaded here because later cases compare button and notice texts with its
    // strings. The server and the network thread have to run before the first case asks for a
    // download.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(ObjectTest::start("board-picture-user"));
        QVERIFY(m_server.start());
        VX::GlobalNetworkManager::instance()->startThread();
    }
    // Takes things down in the reverse order of initTestCase(): the network thread ends while the
    // server it talks to is still up.
    void cleanupTestCase()
    {
        VX::GlobalNetworkManager::instance()->exitThread();
        m_server.stop();
        ObjectTest::stop();
    }
    // Qt calls this before each row of a table too, not just before each function. The rows of
    // failedAndRefusedPictures() share one address, so without it a file kept from one row could
    // answer for the next. The log is emptied because the cases expect exact counts of messages.
    void init()
    {
        LogCapture::clear();
        // A fresh cache for every case.
        QDir(cacheFolder()).removeRecursively();
        // removeRecursively() takes the folder itself away along with its files, so it has to be
        // made again before anything can be stored in it.
        QDir().mkpath(cacheFolder());
    }

    void downloadedIntoTheCache()
    {
        Board board;
        QVERIFY(board.ready());
        Added added(board.scene());
        const QByteArray png = pngOf(halves(400, 300));
        // The reply has to be in place before addPicture(), which starts the download.
        m_server.setReply("/pics/a.png", HttpScript::text(200, png));
        const QString address = url(QStringLiteral("/pics/a.png"));
        QSignalSpy created(board.scene(), &BoardScene::elementAdded);
        // An address needs no upload, so the result is 0. A local file gives an upload id above 0
        // instead, as in uploadOfTheMembersFile().
        QCOMPARE(board.view().addPicture(address), 0);
        // The object is on the board at once; its pixels follow when the download ends.
        BoardPictureObject* picture = added.last();
        QVERIFY(picture);
        QVERIFY(picture->hasAddress());
        QCOMPARE(picture->pictureUrl(), address);
        QTRY_VERIFY_WITH_TIMEOUT(picture->hasImage(), 10000);
        // The cache keeps the body as the server sent it, not a picture encoded anew.
        QCOMPARE(readAll(cachePathOf(address)), png);
        QCOMPARE(picture->loader()->cachePath(), cachePathOf(address));
        // The temporary name must be gone after a success, leaving only the finished file.
        QVERIFY(!QFile::exists(cachePathOf(address) + QStringLiteral(".tmp")));
        // Small enough to show whole, centred, selected with its turn button.
        QCOMPARE(picture->displaySize(), QSizeF(400, 300));
        // In layer units: (1920 - 400) / 2 = 760 across and (1080 - 300) / 2 = 390 down.
        QCOMPARE(picture->pos(), QPointF((1920 - 400) / 2.0, (1080 - 300) / 2.0));
        QVERIFY(picture->isSelected());
        QVERIFY(picture->toolBar());
        QCOMPARE(picture->toolBarActions().size(), 1);
        QCOMPARE(picture->toolBarActions().first().name, QStringLiteral("RotateButton"));
        QCOMPARE(picture->toolBarActions().first().text,
                 VX::Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_ROTATE")));
        QVERIFY(!picture->toolBarActions().first().text.isEmpty());
        // An absolute count, which holds because this is the first case to run. A case that
        // downloads, placed ahead of this one, would break it.
        QCOMPARE(m_server.requestCount(), 1);

        // Another picture of the same address, received: from the cache, no download.
        const int requests = m_server.requestCount();
        auto* received = new BoardPictureObject(board.layer());
        received->setCreatorId(kOther);
        received->setGeometry(QPointF(10, 10), QSizeF(200, 150), 0);
        received->show();
        // Built directly rather than by the view, so the test itself has to tell the picture that
        // it is in view. Pixels are held only then.
        received->enterViewport();
        received->loadAddress(address);
        // Checked with no wait in between: a small picture already in the cache is there when
        // loadAddress() returns.
        QVERIFY(received->hasImage());
        // The file is 400 x 300, but a received picture keeps the size it was given.
        QCOMPARE(received->displaySize(), QSizeF(200, 150));
        // Gives a stray request time to reach the server before the counts are compared.
        QTest::qWait(50);
        QCOMPARE(m_server.requestCount(), requests);
        // Received pictures are neither fitted nor selected.
        QVERIFY(!received->isSelected());
    }

    void addressWithoutASuffix()
    {
        Board board;
        QVERIFY(board.ready());
        const QString address = url(QStringLiteral("/pics/plain"));
        VX::BoardPictureLoader loader(address, nullptr);
        QVERIFY(loader.cachePath().startsWith(cacheFolder()));
        // The last part of the address's path ends the cache name, with or without a suffix.
        QVERIFY(loader.cachePath().endsWith(QStringLiteral("_plain")));
        QCOMPARE(loader.cachePath(), cachePathOf(address));
        // An address that names no file has no cache place and downloads nothing.
        VX::BoardPictureLoader bare(url(QStringLiteral("/")), nullptr);
        QVERIFY(bare.cachePath().isEmpty());
        QSignalSpy failed(&bare, &VX::BoardPictureLoader::loadedError);
        // The start itself reports true even here; the failure comes as a signal.
        QVERIFY(bare.startDownload());
        // wait() counts only signals emitted after it is called, so this also requires loadedError
        // to come from the event loop and not from within startDownload().
        QVERIFY(failed.wait(VX::Test::scaledTimeout(2000)));
    }

    // Two kinds of failure: the download fails, which the member is told about, or the download
    // succeeds and the file cannot be read as a picture, which is only logged.
    void failedAndRefusedPictures_data()
    {
        QTest::addColumn<HttpScript>("script");
        QTest::addColumn<QString>("logged");
        // Whether the member is told that the picture could not be fetched.
        QTest::addColumn<bool>("told");
        QTest::newRow("not found") << HttpScript::text(404, "missing") << "Download Picture Error" << true;
        QTest::newRow("refused") << HttpScript::text(403, "not yours") << "Download Picture Error" << true;
        QTest::newRow("not a picture") << HttpScript::text(200, "hello, not a picture") << "picture file unreadable"
                                       << false;
        // The first 200 bytes keep the PNG's header, which declares the size, but the pixel data
        // breaks off. The failure therefore shows only on decoding.
        QTest::newRow("truncated") << HttpScript::text(200, pngOf(halves(300, 200)).left(200))
                                   << "picture file unreadable" << false;
        HttpScript huge;
        // One byte over the limit, the smallest size that has to be refused.
        huge.generatedSize = VX::BoardPictureLoader::MaxDownloadBytes + 1;
        QTest::newRow("beyond 64 MiB") << huge << "Download Picture Error" << true;
    }
    void failedAndRefusedPictures()
    {
        QFETCH(HttpScript, script);
        QFETCH(QString, logged);
        QFETCH(bool, told);
        Board board;
        QVERIFY(board.ready());
        m_server.setReply("/pics/bad.png", script);
        const QString address = url(QStringLiteral("/pics/bad.png"));
        auto* picture = new BoardPictureObject(board.layer());
        picture->setCreatorId(kOther);
        // The quarter turn is there on purpose: a failed picture must not have its 320 x 240
        // swapped to 240 x 320.
        picture->setGeometry(QPointF(100, 100), QSizeF(320, 240), 90);
        picture->show();
        picture->enterViewport();
        picture->loadAddress(address);
        // The log line is the one sign that all the rows share, so it marks the end of the
        // attempt.
        QTRY_COMPARE_WITH_TIMEOUT(LogCapture::count(logged), 1, 10000);
        // Leaves time for whatever follows the log line, such as a notice or a second message,
        // before the state is checked.
        QTest::qWait(50);
        QVERIFY(!picture->hasImage());
        // The record's size stays; nothing else changes.
        QCOMPARE(picture->displaySize(), QSizeF(320, 240));
        QCOMPARE(picture->pos(), QPointF(100, 100));
        QVERIFY(!QFile::exists(cachePathOf(address) + QStringLiteral(".tmp")));
        // Only a failed download must leave no cache file. For the unreadable ones, whose download
        // succeeded, this case makes no demand.
        if (logged.startsWith(QStringLiteral("Download")))
            QVERIFY(!QFile::exists(cachePathOf(address)));
        const QString failure = VX::Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_IMAGE_LOAD_FAILED"));
        // An empty text could match an unrelated toast without text, and the count below would
        // mean nothing.
        QVERIFY(!failure.isEmpty());
        // Counts by text, so other toasts in the view do not disturb the result.
        const auto notices = [&board, &failure] {
            int count = 0;
            for (const VX::ToastWidget* toast : board.view().findChildren<VX::ToastWidget*>())
                count += toast->text() == failure ? 1 : 0;
            return count;
        };
        QCOMPARE(notices(), told ? 1 : 0);
        if (!told)
            return;
        // A second picture failing while the notice shows adds no second notice.
        m_server.setReply("/pics/bad2.png", script);
        auto* another = new BoardPictureObject(board.layer());
        another->setCreatorId(kOther);
        another->setGeometry(QPointF(500, 100), QSizeF(320, 240), 0);
        another->show();
        another->enterViewport();
        another->loadAddress(url(QStringLiteral("/pics/bad2.png")));
        // The second log line proves that the second failure has happened. Without this wait, a
        // single notice could just mean that it is still on its way.
        QTRY_COMPARE_WITH_TIMEOUT(LogCapture::count(logged), 2, 10000);
        QCOMPARE(notices(), 1);
    }

    // Only http and https addresses may be loaded. Two of the rows begin with "http" without being
    // either, so a check of the prefix alone would let them through, and the file rows make sure
    // that an address cannot name something on the member's own disk.
    void refusedSources_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("file URL") << "file:///etc/hostname";
        QTest::newRow("plain path") << "/etc/hostname";
        QTest::newRow("httpx") << "httpx://example.com/a.png";
        QTest::newRow("http as a prefix only") << "httpfoo";
        QTest::newRow("ftp") << "ftp://example.com/a.png";
        QTest::newRow("empty") << "";
    }
    void refusedSources()
    {
        QFETCH(QString, source);
        Board board;
        QVERIFY(board.ready());
        const int requests = m_server.requestCount();
        auto* picture = new BoardPictureObject(board.layer());
        picture->setCreatorId(kLocal);
        picture->show();
        picture->enterViewport();
        QSignalSpy created(picture, &VX::BoardStandardObject::created);
        // The three ways an address reaches a picture: set as its source, loaded, and reported by
        // an upload. Each has to refuse it by itself and log that once, which makes the count of 3
        // below.
        picture->setAddressSource(source);
        picture->loadAddress(source);
        picture->uploadSucceeded(source);
        QCOMPARE(LogCapture::count(QStringLiteral("picture address refused")), 3);
        QVERIFY(!picture->hasAddress());
        QVERIFY(!picture->loader());
        QVERIFY(!picture->hasImage());
        // A finished upload would announce the picture to the room; a refused address must not.
        QCOMPARE(created.count(), 0);
        QTest::qWait(20);
        QCOMPARE(m_server.requestCount(), requests);
    }

    // At four bytes a pixel, 40000 x 40000 would take 6.4 GB, against 256 MB for 8000 x 8000. The
    // declared size still decides how the picture is fitted, so the cap must not show in its
    // geometry.
    void pictureDeclaringAHugeSize()
    {
        Board board;
        QVERIFY(board.ready());
        // A few hundred kilobytes declaring 40000 x 40000: decoded at the cap's 8000 x 8000.
        m_server.setReply("/pics/huge.png", HttpScript::text(200, VX::Test::uniformPng(40000, 40000, 0, 1, 0xFF)));
        Added added(board.scene());
        QCOMPARE(board.view().addPicture(url(QStringLiteral("/pics/huge.png"))), 0);
        BoardPictureObject* picture = added.last();
        QTRY_VERIFY_WITH_TIMEOUT(picture->hasImage(), 30000);
        // Fitted by the size the file declares: as tall as the view; held at the size shown.
        QCOMPARE(picture->imageHolder().imageSize(), QSize(40000, 40000));
        // Both sides are too large, so the height decides: 1080 / 40000 = 0.027, and 40000 x 0.027
        // = 1080 for the width as well.
        QCOMPARE(picture->displaySize(), QSizeF(1080, 1080));
        const QSize shown = shownPixels(board, picture);
        // A check on the measure itself: an empty or tiny rectangle would make the next comparison
        // worthless.
        QVERIFY(shown.width() <= 1080 && shown.width() > 100);
        QCOMPARE(picture->imageHolder().image()->size(), shown);
    }

    // A phone photo stored on its side shows the right way up, for the member who adds it
    // and for one who downloads it.
    void photoOrientation_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("download");
        // The eight values EXIF defines, mirrored ones included. The download rows take only 6 and
        // 8, the two plain quarter turns.
        for (int orientation = 1; orientation <= 8; ++orientation)
            QTest::addRow("own file, orientation %d", orientation) << orientation << false;
        QTest::newRow("downloaded, orientation 6") << 6 << true;
        QTest::newRow("downloaded, orientation 8") << 8 << true;
    }
    void photoOrientation()
    {
        QFETCH(int, orientation);
        QFETCH(bool, download);
        Board board;
        QVERIFY(board.ready());
        const QSize shown(320, 200);
        // The pixels are first laid out as a camera would store them, then tagged. For orientation
        // 6 the file holds 200 x 320, and only by following the tag does the picture become 320 x
        // 200 again.
        const QByteArray jpeg =
            VX::Test::exifJpeg(VX::Test::storedForOrientation(VX::Test::markedPicture(shown), orientation), orientation);
        QVERIFY(!jpeg.isEmpty());
        Added added(board.scene());
        if (download) {
            const QString path = QStringLiteral("/pics/photo%1.jpg").arg(orientation);
            m_server.setReply(path.toLatin1(), HttpScript::text(200, jpeg));
            QCOMPARE(board.view().addPicture(url(path)), 0);
        } else {
            const QString path = m_dir.filePath(QStringLiteral("photo%1.jpg").arg(orientation));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size());
            // Closed first, so that the whole file is on disk when addPicture() opens it.
            file.close();
            QVERIFY(board.view().addPicture(path) > 0);
        }
        BoardPictureObject* picture = added.last();
        QVERIFY(picture);
        QTRY_VERIFY_WITH_TIMEOUT(picture->hasImage(), 10000);
        // The size after the tag is applied, not the stored one. If the two were mixed up,
        // orientations 5 to 8 would show with their sides swapped.
        QCOMPARE(picture->imageHolder().imageSize(), shown);
        QCOMPARE(picture->displaySize(), QSizeF(shown));
        QString why;
        QVERIFY2(VX::Test::showsMarkedUpright(*picture->imageHolder().image(), &why), qPrintable(why));
    }

    // A 12000 x 12000 photo: decoded off the GUI thread, a placeholder meanwhile, and held at
    // the size shown. The GUI thread never works long without coming back to its event loop:
    // between two ticks of a 10 ms timer it spends under 100 ms of its own processor time
    // (processor time, so that a loaded machine's waits for a core do not count).
    void hugePhotoKeepsTheClassResponsive()
    {
        const QString path = m_dir.filePath(QStringLiteral("huge.jpg"));
        {
            // One byte a pixel keeps this at 144 MB, and the block frees it before the measuring
            // starts. The stripes are 500 rows high: rows 0 to 499 are light (220), rows 500 to
            // 999 dark (40), and so on.
            QImage huge(12000, 12000, QImage::Format_Grayscale8);
            for (int y = 0; y < huge.height(); ++y)
                std::memset(huge.scanLine(y), (y / 500) % 2 ? 40 : 220, size_t(huge.width()));
            QImageWriter writer(path, "jpeg");
            writer.setQuality(80);
            QVERIFY2(writer.write(huge), qPrintable(writer.errorString()));
        }
        Board board;
        QVERIFY(board.ready());
        Added added(board.scene());
        // Counts the calling thread only. It is called on the GUI thread, so the work of a
        // decoding thread does not enter the figure.
        const auto threadCpuMs = [] {
            timespec now{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
            return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
        };
        QElapsedTimer clock;
        double lastCpu = threadCpuMs();
        qint64 lastWall = 0;
        double longestCpu = 0;
        qint64 longestWall = 0;
        int tickCount = 0;
        QTimer ticks;
        ticks.setInterval(10);
        // Each tick closes one gap and opens the next. Work that blocks the event loop delays the
        // tick, so its whole cost falls into a single gap.
        connect(&ticks, &QTimer::timeout, this, [&] {
            const double cpu = threadCpuMs();
            longestCpu = std::max(longestCpu, cpu - lastCpu);
            lastCpu = cpu;
            longestWall = std::max(longestWall, clock.elapsed() - lastWall);
            lastWall = clock.elapsed();
            ++tickCount;
        });
        bool placeholder = false;
        int id = 0;
        clock.start();
        ticks.start();
        // Added from the event loop, so that the gap includes the adding itself.
        QTimer::singleShot(20, this, [&] {
            id = board.view().addPicture(path);
            BoardPictureObject* picture = added.last();
            // Looked at right after adding, before the event loop can deliver any pixels. A
            // picture decoded on the spot would have its image here already.
            placeholder = picture && picture->isDecoding() && !picture->hasImage();
        });
        QTRY_VERIFY_WITH_TIMEOUT(added.last() && added.last()->hasImage(), 60000);
        // One tick more, closing the last gap.
        const int ticked = tickCount;
        QTRY_VERIFY(tickCount > ticked);
        ticks.stop();
        qInfo("longest gap between ticks: %.1f ms of the GUI thread's processor time, %lld ms on the clock",
              longestCpu, longestWall);
        // Only processor time decides; the time on the clock is printed for information.
        QVERIFY2(longestCpu < 100, qPrintable(QStringLiteral("the GUI thread worked %1 ms at a stretch").arg(longestCpu)));
        QVERIFY(id > 0);
        QVERIFY(placeholder);
        BoardPictureObject* picture = added.last();
        QCOMPARE(picture->imageHolder().imageSize(), QSize(12000, 12000));
        // 1080 / 12000 = 0.09, so both sides come to 1080.
        QCOMPARE(picture->displaySize(), QSizeF(1080, 1080));
        QCOMPARE(picture->imageHolder().image()->size(), shownPixels(board, picture));
        // The stripes are where they were drawn.
        const QImage* held = picture->imageHolder().image();
        // Row 2 lies in the first light stripe. The second probe lands near row 750 of the file,
        // the middle of the first dark stripe: with 1080 rows held it is row 67. The limits 180
        // and 80 leave room for what JPEG and scaling do to 220 and 40.
        QVERIFY(qGray(held->pixel(held->width() / 2, 2)) > 180);
        QVERIFY(qGray(held->pixel(held->width() / 2, held->height() * 750 / 12000)) < 80);
    }

    // The view is 1600 x 900. If only one side is too large, that side decides: 4000 x 800 is
    // scaled by 1600 / 4000 = 0.4 to 1600 x 320, and 500 x 2000 by 900 / 2000 = 0.45 to 225 x 900.
    // If both are, the height decides.
    void fitToView_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSizeF>("shown");
        QTest::newRow("wide, too wide") << QSize(4000, 800) << QSizeF(1600, 320);
        QTest::newRow("tall, too tall") << QSize(500, 2000) << QSizeF(225, 900);
        QTest::newRow("both too large, view wider: by height") << QSize(3000, 3000) << QSizeF(900, 900);
        // By height, 900 / 1000 = 0.9, which leaves the picture 3600 wide. Centred, it starts at x
        // = (1600 - 3600) / 2 = -1000 and sticks out by 1000 on each side.
        QTest::newRow("both too large, wider than the view") << QSize(4000, 1000) << QSizeF(3600, 900);
        QTest::newRow("fits") << QSize(640, 480) << QSizeF(640, 480);
    }
    void fitToView()
    {
        QFETCH(QSize, image);
        QFETCH(QSizeF, shown);
        // A view of 1600 x 900 layer units: 1600 x 900 pixels on a scene of full scale.
        Board board(OrvixSdk::IDENTITY_TEACHER, QSize(1600, 900));
        QVERIFY(board.ready());
        board.view().setSceneSize(QSize(1920, 1080 * VX::PlainBoardView::PageCount));
        // The expected sizes are in layer units and equal pixels only at this scale, so the case
        // checks it first.
        QCOMPARE(board.layer()->horizontalScale(), 1.0);
        QImage picture(image, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        const QString path = localFile(QStringLiteral("fit.png"), picture);
        Added added(board.scene());
        QVERIFY(board.view().addPicture(path) > 0);
        BoardPictureObject* object = added.last();
        // Fitted from the file's header: a large one's pixels come later.
        QCOMPARE(object->displaySize(), shown);
        QTRY_VERIFY(object->hasImage());
        QCOMPARE(object->pos(), QPointF((1600 - shown.width()) / 2, (900 - shown.height()) / 2));
    }

    void fourTurnsComeBack()
    {
        Board board;
        QVERIFY(board.ready());
        const QString path = localFile(QStringLiteral("turn.png"), halves(400, 200));
        Added added(board.scene());
        QVERIFY(board.view().addPicture(path) > 0);
        BoardPictureObject* picture = added.last();
        // A picture this small is decoded within addPicture(), so no wait is needed.
        QVERIFY(picture->hasImage() && picture->isSelected());
        const QSizeF size = picture->displaySize();
        // A turn swaps the sides around the centre, so the centre stays put while pos() moves.
        const QPointF centre = picture->pos() + QPointF(size.width() / 2, size.height() / 2);
        QList<int> sent;
        // Notes the angle at the moment of each signal, so the list also proves that a turn sends
        // exactly one change.
        connect(picture, &VX::BoardStandardObject::modified, this, [&] { sent << picture->rotation(); });
        // A copy of the callback, kept so that it can still be called after the picture is no
        // longer selected.
        const auto turn = picture->toolBarActions().first().action;
        turn();
        // A quarter turn clockwise: the left half (red) is on top now.
        QCOMPARE(picture->displaySize(), size.transposed());
        // The halves are swapped here because the picture is now 200 wide and 400 high.
        QCOMPARE(picture->pos() + QPointF(size.height() / 2, size.width() / 2), centre);
        const QImage* turned = picture->imageHolder().image();
        QCOMPARE(turned->size(), QSize(200, 400));
        QCOMPARE(turned->pixelColor(100, 50), QColor(Qt::red));
        QCOMPARE(turned->pixelColor(100, 350), QColor(Qt::blue));
        turn();
        turn();
        turn();
        // The fourth turn wraps to 0 rather than going on to 360.
        QCOMPARE(sent, (QList<int>{90, 180, 270, 0}));
        QCOMPARE(picture->displaySize(), size);
        QCOMPARE(picture->pos() + QPointF(size.width() / 2, size.height() / 2), centre);
        QCOMPARE(picture->imageHolder().image()->pixelColor(50, 100), QColor(Qt::red));
        // Not selected: the button does nothing.
        picture->setSelected(false);
        turn();
        QCOMPARE(picture->rotation(), 0);
    }

    // A large picture turns its held pixels, with no decode on the GUI thread, also while its
    // pixels are still on the way.
    void largePictureTurns()
    {
        Board board;
        QVERIFY(board.ready());
        const QString path = localFile(QStringLiteral("large.png"), VX::Test::markedPicture(QSize(3000, 2000)));
        Added added(board.scene());
        QVERIFY(board.view().addPicture(path) > 0);
        BoardPictureObject* picture = added.last();
        // 3000 x 2000 is large enough to be decoded in the background, so the first turn below
        // comes before there are pixels to turn. The angle has to be kept and applied when they
        // arrive.
        QVERIFY(picture->isDecoding());
        const auto turn = picture->toolBarActions().first().action;
        turn();
        QCOMPARE(picture->rotation(), 90);
        QTRY_VERIFY_WITH_TIMEOUT(picture->hasImage(), 30000);
        const QImage* held = picture->imageHolder().image();
        QCOMPARE(held->size(), shownPixels(board, picture));
        // Fitted by height to 1620 x 1080, then turned to 1080 x 1620.
        QVERIFY(held->width() < held->height());
        // A quarter clockwise: the red corner is at the top right now, the blue one top left.
        const int probe = held->width() / 10;
        QVERIFY(VX::Test::isNear(held->pixelColor(held->width() - probe, probe), QColor(230, 20, 20)));
        QVERIFY(VX::Test::isNear(held->pixelColor(probe, probe), QColor(20, 20, 230)));
        turn();
        turn();
        turn();
        QCOMPARE(picture->rotation(), 0);
        // No event loop has run since the three turns, so a decode started by one of them would
        // still show here.
        QVERIFY(!picture->isDecoding());
        QString why;
        QVERIFY2(VX::Test::showsMarkedUpright(*picture->imageHolder().image(), &why), qPrintable(why));
    }

    // Seen by a student, with someone else as its creator: the picture offers no action and cannot
    // be selected.
    void noTurnButtonOnAnothersPicture()
    {
        Board board(OrvixSdk::IDENTITY_STUDENT);
        QVERIFY(board.ready());
        auto* theirs = new BoardPictureObject(board.layer());
        theirs->setCreatorId(kOther);
        theirs->setGeometry(QPointF(0, 0), QSizeF(100, 100), 0);
        theirs->buildBoundingBox();
        QVERIFY(theirs->toolBarActions().isEmpty());
        QVERIFY(!theirs->isSelectable());
    }

    void uploadOfTheMembersFile()
    {
        Board board;
        QVERIFY(board.ready());
        const QImage image = halves(300, 100);
        const QString path = localFile(QStringLiteral("upload.png"), image);
        Added added(board.scene());
        const int id = board.view().addPicture(path);
        QVERIFY(id > 0);
        BoardPictureObject* picture = added.last();
        // The id ties the picture to its upload; notifyUploadSucceeded() finds it by this number
        // alone.
        QCOMPARE(picture->uploadId(), id);
        QVERIFY(!picture->hasAddress());
        QSignalSpy created(picture, &VX::BoardStandardObject::created);
        const int requests = m_server.requestCount();
        const QString address = url(QStringLiteral("/uploaded/upload.png"));
        board.view().notifyUploadSucceeded(id, address);
        // The picture is announced only now, since others can fetch it only once it has an
        // address.
        QCOMPARE(created.count(), 1);
        QCOMPARE(picture->pictureUrl(), address);
        // Cached under its address from the member's own file; never downloaded.
        QCOMPARE(readAll(cachePathOf(address)), readAll(path));
        // No partly written copy may be left beside the finished cache file.
        QVERIFY(!QFile::exists(cachePathOf(address) + QStringLiteral(".part")));
        QCOMPARE(m_server.requestCount(), requests);

        // Its file gone before the upload ends: still announced once the address is known.
        const QString lost = localFile(QStringLiteral("lost.png"), image);
        const int second = board.view().addPicture(lost);
        QCOMPARE(second, id + 1);
        BoardPictureObject* lostPicture = added.last();
        // Removed after the picture was added but before its upload ends, so copying it into the
        // cache has to fail.
        QVERIFY(QFile::remove(lost));
        QSignalSpy lostCreated(lostPicture, &VX::BoardStandardObject::created);
        const QString lostAddress = url(QStringLiteral("/uploaded/lost.png"));
        board.view().notifyUploadSucceeded(second, lostAddress);
        QCOMPARE(lostCreated.count(), 1);
        // The failed copy is logged and does not hold back the announcement: the others download
        // from the address, not from this member's cache.
        QCOMPARE(LogCapture::count(QStringLiteral("uploaded picture not cached")), 1);
        QVERIFY(!QFile::exists(cachePathOf(lostAddress)));

        // Gone before its upload ends: the upload finds nobody.
        const int third = board.view().addPicture(localFile(QStringLiteral("third.png"), image));
        // Deleted while its id is still waiting. The late notice must then find no object and just
        // be logged, not reach the deleted one.
        delete added.last();
        board.view().notifyUploadSucceeded(third, url(QStringLiteral("/uploaded/third.png")));
        QCOMPARE(LogCapture::count(QStringLiteral("upload finished for no waiting object")), 1);
    }

    void pixelsOnlyWhileInView()
    {
        Board board;
        QVERIFY(board.ready());
        const QString path = localFile(QStringLiteral("lazy.png"), halves(400, 200));
        Added added(board.scene());
        QVERIFY(board.view().addPicture(path) > 0);
        BoardPictureObject* picture = added.last();
        // Turned first, so that coming back into view has to do more than decode the file, which
        // still holds the picture unturned.
        picture->toolBarActions().first().action();
        QCOMPARE(picture->imageHolder().image()->size(), QSize(200, 400));
        // Scrolled a few pages down: the pixels go, the rest stays.
        board.view().setScrollPosition(1080 * 3);
        QVERIFY(!picture->hasImage());
        QCOMPARE(picture->rotation(), 90);
        QCOMPARE(picture->displaySize(), QSizeF(200, 400));
        // Back: decoded again, turned as before.
        board.view().setScrollPosition(0);
        // Present as soon as the scrolling returns, as a small picture is decoded at once.
        QVERIFY(picture->hasImage());
        QCOMPARE(picture->imageHolder().image()->size(), QSize(200, 400));
        QCOMPARE(picture->imageHolder().image()->pixelColor(100, 50), QColor(Qt::red));
    }

    void receivedOutOfViewKeepsItsTurn()
    {
        Board board;
        QVERIFY(board.ready());
        const QByteArray png = pngOf(halves(400, 200));
        m_server.setReply("/pics/far.png", HttpScript::text(200, png));
        const QString address = url(QStringLiteral("/pics/far.png"));
        VX::BoardPictureSyncEvent record;
        record.object_id = 55;
        record.creator_id = kOther;
        record.z = 9;
        record.page = 3;
        record.pos_x = 1000;
        record.pos_y = 1000;
        // The record carries the size as shown, after the turn: 200 x 400 for a file of 400 x 200
        // at 90 degrees. Turning must therefore leave this size alone and swap only the pixels.
        record.width = qint16(VX::pixelWidthToCanvas(200));
        record.height = qint16(VX::pixelHeightToCanvas(400));
        record.path = address;
        record.angle = 90;
        board.view().handleBoardSyncEvent(VX::BoardSyncApply, 0, &record);
        auto* picture = qobject_cast<BoardPictureObject*>(board.view().eventHandler()->object(55));
        QVERIFY(picture);
        // The download does not wait for the picture to come into view; the cache file is the sign
        // that it is done.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(cachePathOf(address)), 10000);
        // Time for a decode that might follow the download, so that the missing image means
        // something.
        QTest::qWait(20);
        QVERIFY(!picture->hasImage());
        QCOMPARE(picture->zOrder(), 9);
        // It enters the view later: turned by the record's quarter.
        board.view().setScrollPosition(1080 * 3);
        // Read from the cache during the scrolling itself, with no wait.
        QVERIFY(picture->hasImage());
        QCOMPARE(picture->imageHolder().image()->size(), QSize(200, 400));
        QCOMPARE(picture->imageHolder().image()->pixelColor(100, 50), QColor(Qt::red));
    }

    // Its sender had no image, so the record has no size: the picture is shown as sent,
    // neither fitted nor selected here, and nothing goes back to the room.
    void receivedWithoutASize()
    {
        Board board(OrvixSdk::IDENTITY_STUDENT);
        QVERIFY(board.ready());
        m_server.setReply("/pics/sizeless.png", HttpScript::text(200, pngOf(halves(400, 200))));
        const QString address = url(QStringLiteral("/pics/sizeless.png"));
        VX::BoardPictureSyncEvent record;
        record.object_id = 56;
        record.creator_id = kOther;
        record.z = 4;
        record.path = address;
        const int requests = m_server.requestCount();
        board.view().handleBoardSyncEvent(VX::BoardSyncApply, 0, &record);
        auto* picture = qobject_cast<BoardPictureObject*>(board.view().eventHandler()->object(56));
        QVERIFY(picture);
        // Set before the event loop runs again, so it sees whatever the arriving image sets off.
        // Fitting or selecting the picture at that point would be the wrong reaction for a
        // received one.
        QSignalSpy modified(picture, &VX::BoardStandardObject::modified);
        QTRY_VERIFY_WITH_TIMEOUT(picture->hasImage(), 10000);
        QCOMPARE(m_server.requestCount(), requests + 1);
        // The record's width and height were never filled in, and the image's own 400 x 200 must
        // not take their place.
        QVERIFY(picture->displaySize().isEmpty());
        QVERIFY(!picture->isSelected());
        QVERIFY(!picture->hasFocus());
        QVERIFY(!picture->toolBar());
        QCOMPARE(modified.count(), 0);
    }
};

VX_TEST_MAIN(TestBoardPictureObject)
#include "tst_boardpictureobject.moc"
