/*
 * Checks small widgets: a clickable label, a label with a clipped picture, a title bar, a label
 * that plays a movie, a checkable button and a calendar. The picture tests share one red image
 * file, written once before the tests, and judge the result by reading single pixels. Scaling
 * happens in the background and ends in the global pixmap cache, so a first load is awaited with
 * QTRY_VERIFY, while a picture already cached must appear at once. Pictures are made at twice the
 * label's size, so pixel coordinates in the checks are doubled too.
 */
#include "base/imagescalingtask.h"
#include "base/widgets/clickablelabel.h"
#include "base/widgets/commontitlebar.h"
#include "base/widgets/customcalendarwidget.h"
#include "base/widgets/customcheckablebtn.h"
#include "base/widgets/movielabel.h"
#include "base/widgets/roundimglabel.h"

#include "testenvironment.h"

#include <QBuffer>
#include <QDate>
#include <QMovie>
#include <QLabel>
#include <QPixmapCache>
#include <QSignalSpy>
#include <QtTest>

using namespace VX;

namespace {

// Converts to one fixed format, so that images can be compared with each other and their alpha
// read whatever format the pixmap uses.
QImage shown(const QLabel& label)
{
    return label.pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32);
}

// A looping two-frame 2x2 GIF (red, then green), written by hand.
QByteArray twoFrameGif()
{
    return QByteArray::fromHex(
        "47494638396102000200810000ff000000ff000000ff00000021ff0b4e45545343415045322e30030100"
        "000021f904000a0000002c00000000020002000002030408140021f904000a0000002c000000000200"
        "02000002034c9814003b");
}

bool hasPixmap(const QLabel& label)
{
    return !label.pixmap(Qt::ReturnByValue).isNull();
}

bool transparentAt(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y)) == 0;
}

// Allows a small deviation in colour but none in alpha, so a half-covered pixel on a clipped edge
// does not count as red.
bool redAt(const QImage& image, int x, int y)
{
    const QRgb c = image.pixel(x, y);
    return qAlpha(c) == 255 && qRed(c) > 240 && qGreen(c) < 15 && qBlue(c) < 15;
}

} // namespace

class TestLabels : public QObject {
    Q_OBJECT
private:
    // The directory is removed when this object is destroyed, so as a member it keeps the image
    // file there for all tests.
    QTemporaryDir m_dir;
    QString m_redPath;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_redPath = m_dir.filePath(QStringLiteral("red.png"));
        QImage red(120, 90, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(m_redPath));
    }

    // The cache is shared by the whole process. Without clearing it, a picture scaled by an
    // earlier test would appear at once and break checks such as the one that a new size is not
    // drawn yet.
    void init() { QPixmapCache::clear(); }

    void clickOnLeftReleaseOnly()
    {
        ClickableLabel label;
        label.resize(50, 20);
        label.show();
        QSignalSpy clicked(&label, &ClickableLabel::clicked);
        QTest::mouseClick(&label, Qt::RightButton);
        QCOMPARE(clicked.count(), 0);
        QTest::mouseClick(&label, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        // A release counts wherever it happens.
        QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(500, 500));
        // The release is sent without a new press and outside the 50 x 20 label, yet it still adds
        // a click.
        QCOMPARE(clicked.count(), 2);
    }

    void roundLabelClips_data()
    {
        QTest::addColumn<int>("radius");
        QTest::addColumn<bool>("ellipse");
        QTest::newRow("ellipse") << -1 << true;
        QTest::newRow("zero means ellipse") << 0 << true;
        QTest::newRow("rounded 8") << 8 << false;
    }

    void roundLabelClips()
    {
        QFETCH(int, radius);
        QFETCH(bool, ellipse);
        RoundImgLabel label;
        QCOMPARE(label.objectName(), QStringLiteral("RoundImgLabel"));
        label.resize(40, 40);
        label.setRadius(radius, radius);
        label.setImage(m_redPath);
        // The key is set as soon as setImage() returns, before the picture is there. It joins the
        // path with the doubled size: a 40 x 40 label gives _80_80.
        QCOMPARE(label.currentKey(), m_redPath + QStringLiteral("_80_80"));
        QTRY_VERIFY(hasPixmap(label));
        QVERIFY(label.hasScaledContents());

        const QImage image = shown(label);
        QCOMPARE(image.size(), QSize(80, 80));
        QVERIFY(redAt(image, 40, 40));
        QVERIFY(transparentAt(image, 0, 0));
        QVERIFY(transparentAt(image, 79, 79));
        QVERIFY(redAt(image, 40, 1));
        // Inside a radius-16 corner but outside the ellipse.
        QCOMPARE(redAt(image, 10, 10), !ellipse);
        // In the 80 x 80 picture the ellipse has radius 40 around (40, 40), and (10, 10) is about
        // 42 away, so it is cut off. With radius 8, doubled to 16, the corner's centre is (16, 16)
        // and the point is only about 8.5 away, so it stays red.
        QCOMPARE(transparentAt(image, 10, 10), ellipse);
        if (!ellipse) {
            // The point (3, 3) is about 18 away from the corner's centre at (16, 16), more than
            // the radius of 16, while (16, 1) lies where the straight top edge begins.
            QVERIFY(transparentAt(image, 3, 3));
            QVERIFY(redAt(image, 16, 1));
        }
    }

    void cacheSharedBetweenLabels()
    {
        RoundImgLabel first;
        first.resize(30, 20);
        first.setImage(m_redPath);
        QTRY_VERIFY(hasPixmap(first));
        QPixmap cached;
        // The cache is asked for the scaled size, 60 x 40 for a label of 30 x 20, and not for the
        // label's own size.
        QVERIFY(QPixmapCache::find(ImageScalingTask::cacheKey(m_redPath, QSize(60, 40)), &cached));

        // Same file, same size: drawn at once from the cache, no task needed.
        RoundImgLabel second;
        second.resize(30, 20);
        second.setImage(m_redPath);
        // Deliberately not retried: no event is handled between setImage() and this line, so the
        // picture can only have come from the cache.
        QVERIFY(hasPixmap(second));
        QCOMPARE(shown(second), shown(first));

        // Another size is another key.
        RoundImgLabel third;
        third.resize(10, 10);
        third.setImage(m_redPath);
        // A 10 x 10 label has no cached picture yet, so nothing is drawn until events are handled.
        QVERIFY(!hasPixmap(third));
        QTRY_VERIFY(hasPixmap(third));
    }

    void clippedPictureShared_data()
    {
        QTest::addColumn<int>("radius");
        QTest::addColumn<int>("border");
        QTest::addColumn<bool>("shared");
        QTest::newRow("same look") << 8 << 0 << true;
        QTest::newRow("other radius") << 14 << 0 << false;
        QTest::newRow("with a border") << 8 << 4 << false;
    }

    // Labels of one picture, size and look show one clipped picture; another look is clipped
    // anew, and changing one label leaves the other's picture as it was.
    void clippedPictureShared()
    {
        QFETCH(int, radius);
        QFETCH(int, border);
        QFETCH(bool, shared);
        RoundImgLabel first;
        first.resize(40, 40);
        first.setRadius(8, 8);
        first.setImage(m_redPath);
        QTRY_VERIFY(hasPixmap(first));
        const QImage firstShown = shown(first);

        RoundImgLabel second;
        second.resize(40, 40);
        second.setRadius(radius, radius);
        if (border > 0)
            second.setBorder(Qt::blue, border);
        second.setImage(m_redPath);
        // The scaled picture is cached already: drawn at once.
        QVERIFY(hasPixmap(second));
        // Equal cache keys mean that both labels hold the same pixmap data, which is more than
        // having equal pixels. The next line compares the pixels themselves.
        QCOMPARE(second.pixmap(Qt::ReturnByValue).cacheKey() == first.pixmap(Qt::ReturnByValue).cacheKey(), shared);
        QCOMPARE(shown(second) == firstShown, shared);
        // Inside a radius-14 corner but outside a radius-8 one.
        QCOMPARE(transparentAt(shown(second), 4, 4), radius > 8);
        if (border > 0)
            QCOMPARE(qBlue(shown(second).pixel(40, 1)), 255);

        // The new border must go into a picture of the second label's own. Painting into the
        // shared one would also change the first label, which the last check would notice.
        second.setBorder(Qt::green, 4);
        QCOMPARE(qGreen(shown(second).pixel(40, 1)), 255);
        QCOMPARE(shown(first), firstShown);
    }

    void borderRedrawsFromCache()
    {
        RoundImgLabel label;
        label.resize(40, 40);
        label.setRadius(8, 8);
        label.setImage(m_redPath);
        QTRY_VERIFY(hasPixmap(label));
        QVERIFY(redAt(shown(label), 40, 1));
        // The new border shows at once, without another wait. It covers the pixel near the top
        // edge, while the middle of the picture stays red.
        label.setBorder(Qt::blue, 4);
        const QRgb edge = shown(label).pixel(40, 1);
        QCOMPARE(qBlue(edge), 255);
        QCOMPARE(qRed(edge), 0);
        QVERIFY(redAt(shown(label), 40, 40));
    }

    void emptyPathDoesNothing()
    {
        RoundImgLabel label;
        label.resize(40, 40);
        // An empty path sets no key and starts no loading, so the label stays without a picture.
        label.setImage(QString());
        QVERIFY(label.currentKey().isEmpty());
        QVERIFY(!hasPixmap(label));
    }

    void scaledSize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("factor");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("double") << QSize(40, 30) << 2.0 << QSize(80, 60);
        // 3 * 1.5 = 4.5 becomes 5 and 5 * 1.5 = 7.5 becomes 8. In the next row 3.3 becomes 3, so
        // sizes are rounded and not always raised.
        QTest::newRow("halves round away") << QSize(3, 5) << 1.5 << QSize(5, 8);
        QTest::newRow("down") << QSize(10, 10) << 0.33 << QSize(3, 3);
    }

    void scaledSize()
    {
        QFETCH(QSize, size);
        QFETCH(double, factor);
        QFETCH(QSize, expected);
        QCOMPARE(RoundImgLabel::scaledSize(size, factor), expected);
    }

    void roundedPixmapOverWhite()
    {
        QPixmap source(10, 10);
        // The source is fully transparent, so the opaque white found in the middle below must come
        // from the background. The corner stays transparent, which shows that the background is
        // clipped as well.
        source.fill(QColor(255, 0, 0, 0));
        const QImage image = RoundImgLabel::makeRoundedPixmap(source, QRect(0, 0, 30, 20))
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(60, 40));
        QVERIFY(transparentAt(image, 0, 0));
        QCOMPARE(image.pixel(30, 20), qRgba(255, 255, 255, 255));
    }

    void titleBarCentresLabel()
    {
        CommonTitleBar bar;
        QCOMPARE(bar.objectName(), QStringLiteral("CommonTitleBar"));
        QCOMPARE(bar.titleLabel()->objectName(), QStringLiteral("CommonTitleBarLabel"));
        QCOMPARE(bar.height(), 36);
        bar.setTitle(QStringLiteral("Settings"));
        QCOMPARE(bar.titleLabel()->size(), bar.titleLabel()->sizeHint());
        // A fixed size makes the expected position independent of the font: (400 - 120) / 2 = 140
        // and (36 - 20) / 2 = 8.
        bar.titleLabel()->setFixedSize(120, 20);
        bar.resize(400, 36);
        bar.show();
        QCOMPARE(bar.titleLabel()->pos(), QPoint(140, 8));
        bar.titleLabel()->setFixedSize(121, 21);
        bar.resize(401, 36);
        // Bar and label are halved separately: 36 / 2 - 21 / 2 is 18 - 10 = 8, whereas (36 - 21) /
        // 2 would give 7.
        QCOMPARE(bar.titleLabel()->pos(), QPoint(200 - 60, 18 - 10));
    }

    void titleKeepsPlaceUntilResize()
    {
        CommonTitleBar bar;
        bar.resize(300, 36);
        bar.setTitle(QStringLiteral("A"));
        bar.show();
        const QPoint before = bar.titleLabel()->pos();
        bar.setTitle(QStringLiteral("A much longer title"));
        // A new title changes the label's size but not its place; only the resize below centres it
        // again.
        QCOMPARE(bar.titleLabel()->pos(), before);
        bar.resize(320, 36);
        QCOMPARE(bar.titleLabel()->x(), 160 - bar.titleLabel()->width() / 2);
    }

    void movieRunsWhileShown()
    {
        QByteArray data = twoFrameGif();
        // The buffer reads from data and the movie from the buffer, and neither takes ownership.
        // Declared in this order, the label goes first and the data last.
        QBuffer buffer(&data);
        QMovie movie(&buffer, "gif");
        QVERIFY(movie.isValid());
        MovieLabel label;
        label.setMovie(&movie);
        QCOMPARE(movie.state(), QMovie::NotRunning);
        label.show();
        QCOMPARE(movie.state(), QMovie::Running);
        label.hide();
        QCOMPARE(movie.state(), QMovie::NotRunning);

        // This only stops show() from starting the movie. startMovie() still works, and hiding the
        // label still stops it.
        label.disableAutoStart();
        label.show();
        QCOMPARE(movie.state(), QMovie::NotRunning);
        label.startMovie();
        QCOMPARE(movie.state(), QMovie::Running);
        label.hide();
        QCOMPARE(movie.state(), QMovie::NotRunning);
    }

    void checkableButtonToggleSwitch()
    {
        CustomCheckableBtn button;
        QVERIFY(button.isCheckable());
        button.click();
        QVERIFY(button.isChecked());
        // The button is checked at this point, so a click that still toggled would uncheck it.
        // setChecked() keeps working while click toggling is off.
        button.setClickToggles(false);
        button.click();
        QVERIFY(button.isChecked());
        button.setChecked(false);
        QVERIFY(!button.isChecked());
        button.setClickToggles(true);
        button.click();
        QVERIFY(button.isChecked());
    }

    void calendarStartsToday()
    {
        CustomCalendarWidget calendar;
        QCOMPARE(calendar.objectName(), QStringLiteral("CustomCalendarWidget"));
        // The current day is the earliest that can be chosen. With the Popup flag the calendar
        // also closes when the user clicks outside it.
        QCOMPARE(calendar.minimumDate(), QDate::currentDate());
        QVERIFY(calendar.windowFlags().testFlag(Qt::Popup));
        QVERIFY(calendar.windowFlags().testFlag(Qt::NoDropShadowWindowHint));
    }
};

VX_TEST_MAIN(TestLabels)
#include "tst_labels.moc"
