// The pen list under the title bar's pen button: its height by rows, rows by index, clicks,
// the search button, and a picture of it under the skin.

#include "testenvironment.h"

#include "base/locale.h"
#include "base/widgets/movielabel.h"
#include "kevrin/classroomwindow/board/ble/blepenview.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>

using VX::BlePenInfo;
using VX::BlePenView;

namespace {

// Names run from Pen-0 to Pen-(count - 1), so a test can tell by name which row it has, and every
// pen starts not connected. A count of 0 gives an empty list.
QVector<BlePenInfo> pens(int count)
{
    QVector<BlePenInfo> list;
    for (int i = 0; i < count; ++i)
        list << BlePenInfo{QStringLiteral("Pen-%1").arg(i), BlePenInfo::NotConnected};
    return list;
}

// The event goes straight to the given widget at its own centre, so the row or button under test
// gets it whatever its place in the list.
void click(QWidget* widget, Qt::MouseButton button)
{
    QTest::mouseClick(widget, button, Qt::NoModifier, widget->rect().center());
}

} // namespace

class TestBlePenView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Language and skin are loaded once, before any view is made, because later tests compare
        // the search button's Chinese text and a background colour in the grabbed picture.
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QFile css(QStringLiteral(":/skin.css"));
        QVERIFY(css.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(css.readAll()));
    }

    void heights_data()
    {
        // The expected height is the larger of 91 and rows * 26 + 44. One row gives 70 and is
        // raised to 91, two give 96, five give 174.
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("height");
        QTest::newRow("no pens") << 0 << 91;
        QTest::newRow("one row: 26 + 44 is below the least") << 1 << 91;
        QTest::newRow("two rows") << 2 << 96;
        QTest::newRow("five rows") << 5 << 174;
    }
    void heights()
    {
        QFETCH(int, rows);
        QFETCH(int, height);
        BlePenView view;
        view.setItems(pens(rows));
        QCOMPARE(view.size(), QSize(127, rows ? height : 91));
        QCOMPARE(view.count(), rows);
        // Removing a row shrinks it again.
        if (rows > 1) {
            // Removal has to recompute the height by the same rule: from five rows to four it
            // falls to 148, from two to one it stops at 91 instead of 70.
            view.removeItem(0);
            QCOMPARE(view.height(), qMax(91, (rows - 1) * 26 + 44));
        }
    }

    void clearingKeepsTheSize()
    {
        BlePenView view;
        view.setItems(pens(4));
        // Four rows make 4 * 26 + 44 = 148. Clearing drops the rows but leaves that height, and
        // only the next added row has it worked out anew: one row, so the least height of 91.
        QCOMPARE(view.height(), 148);
        view.clearItems();
        QCOMPARE(view.count(), 0);
        QCOMPARE(view.height(), 148);
        view.addItem(BlePenInfo{QStringLiteral("again"), BlePenInfo::Connected});
        QCOMPARE(view.height(), 91);
    }

    void indexesOutsideTheRowsAreIgnored()
    {
        BlePenView view;
        view.setItems(pens(2));
        const BlePenInfo changed{QStringLiteral("changed"), BlePenInfo::Connected};
        // With two rows, -1 and 2 are the nearest indexes outside on either side. The names
        // checked afterwards show that no neighbouring row was changed or removed in their place.
        view.updateItem(-1, changed);
        view.updateItem(2, changed);
        view.removeItem(-1);
        view.removeItem(2);
        QCOMPARE(view.count(), 2);
        QCOMPARE(view.item(0)->name(), QStringLiteral("Pen-0"));
        QCOMPARE(view.item(1)->name(), QStringLiteral("Pen-1"));
        view.updateItem(1, changed);
        QCOMPARE(view.item(1)->name(), QStringLiteral("changed"));
        // The view is never shown here, so isVisible() would be false for any child. isVisibleTo()
        // asks whether the mark would show if its row did.
        QVERIFY(view.item(1)->connectedMark()->isVisibleTo(view.item(1)));
    }

    void rowStates_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("connected");
        QTest::newRow("not connected") << 0 << false << false;
        QTest::newRow("connecting") << 1 << true << false;
        QTest::newRow("connected") << 2 << false << true;
    }
    void rowStates()
    {
        QFETCH(int, state);
        QFETCH(bool, busy);
        QFETCH(bool, connected);
        BlePenView view;
        view.addItem(BlePenInfo{QStringLiteral("pen"), state});
        // The checks below use isVisible(), which is true only when the whole chain of parents is
        // shown, so the view has to be shown first.
        view.show();
        VX::BlePenItem* row = view.item(0);
        QCOMPARE(row->busyIndicator()->isVisible(), busy);
        // The movie must stop as well as hide: a hidden indicator whose animation still runs fails
        // here.
        QCOMPARE(row->busyIndicator()->movie()->state() == QMovie::Running, busy);
        QCOMPARE(row->connectedMark()->isVisible(), connected);
        // Values outside the three change nothing.
        row->setState(7);
        QCOMPARE(row->busyIndicator()->isVisible(), busy);
        QCOMPARE(row->connectedMark()->isVisible(), connected);
    }

    void clicks()
    {
        BlePenView view;
        view.setItems(pens(3));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy rows(&view, &BlePenView::signal_itemClick);
        click(view.item(2), Qt::LeftButton);
        click(view.item(0), Qt::RightButton);
        click(view.item(1), Qt::LeftButton);
        // Three clicks give two signals, since the right click on row 0 is not reported. The
        // signal carries the row's index, here 2 and then 1.
        QCOMPARE(rows.count(), 2);
        QCOMPARE(rows.at(0).at(0).toInt(), 2);
        QCOMPARE(rows.at(1).at(0).toInt(), 1);
    }

    void searching()
    {
        BlePenView view;
        view.show();
        QSignalSpy search(&view, &BlePenView::signal_searchClick);
        QVERIFY(view.searchButton()->isEnabled());
        QCOMPARE(view.searchButton()->text(), QStringLiteral("重新搜索"));
        QVERIFY(!view.busyIndicator()->isVisible());
        click(view.searchButton(), Qt::LeftButton);
        QCOMPARE(search.count(), 1);

        // Searching disables the button, and Qt hands no mouse clicks to a disabled widget, so the
        // click below leaves the count at 1.
        view.setSearching(true);
        QVERIFY(!view.searchButton()->isEnabled());
        QCOMPARE(view.searchButton()->text(), QStringLiteral("正在搜索"));
        QVERIFY(view.busyIndicator()->isVisible());
        QCOMPARE(view.busyIndicator()->movie()->state(), QMovie::Running);
        click(view.searchButton(), Qt::LeftButton);
        QCOMPARE(search.count(), 1);
        view.setSearching(false);
        QVERIFY(view.searchButton()->isEnabled());
        QCOMPARE(view.busyIndicator()->movie()->state(), QMovie::NotRunning);
    }

    void busyAnimationIsOurs()
    {
        QMovie movie(QStringLiteral(":/Image/BlePen/loading.gif"));
        QVERIFY(movie.isValid());
        QVERIFY(movie.frameCount() > 1);
        // A set keeps equal colours once, so its size is the number of different colours seen at
        // pixel (10, 3). More than two are needed, which a still picture or a plain blink between
        // two would not give.
        QSet<QRgb> centres;
        for (int i = 0; i < movie.frameCount(); ++i) {
            QVERIFY(movie.jumpToFrame(i));
            const QImage frame = movie.currentImage();
            QCOMPARE(frame.size(), QSize(20, 20));
            centres << frame.pixel(10, 3);
        }
        // The bright dot goes round: the top of the ring changes from frame to frame.
        QVERIFY(centres.size() > 2);
    }

    void grab()
    {
        // Three rows, one in each state, give 3 * 26 + 44 = 122 for the height of the picture.
        BlePenView view;
        view.setItems({BlePenInfo{QStringLiteral("RobotPen-A1"), BlePenInfo::Connected},
                       BlePenInfo{QStringLiteral("RobotPen-B7"), BlePenInfo::Connecting},
                       BlePenInfo{QStringLiteral("SmartPen-03"), BlePenInfo::NotConnected}});
        view.setSearching(true);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QImage image = view.grab().toImage();
        QCOMPARE(image.size(), QSize(127, 122));
        // The pop-up's dark background fills the frame, the connected mark is green.
        QCOMPARE(QColor(image.pixel(60, 2)).name(), QStringLiteral("#262c38"));
        // The grabbed image is in the view's coordinates, so the point (5, 2) inside the mark is
        // mapped from the mark to the view before its pixel is read.
        const QPoint mark = view.item(0)->connectedMark()->mapTo(&view, QPoint(5, 2));
        QVERIFY(QColor(image.pixel(mark)).green() > 150);
        // The picture is kept in a folder beside the test program, where a person can look at it
        // after the run.
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/grabs");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(image.save(folder + QStringLiteral("/blepenview.png"), "PNG"));
    }
};

VX_TEST_MAIN(TestBlePenView)
#include "tst_blepenview.moc"
