/*
 * Tests the list view that shows one page of classes as a grid of video thumbnails, together with
 * its model and its delegate. Pictures are built in memory as I420 frames and given to the view
 * from a second thread; the view turns each into a thumbnail, which the delegate keeps by uid and
 * room and paints in the cell of that class. Pages are set by emitting the manager's signals
 * directly, so no server takes part. Each test gets a fresh manager, peeker service and view, with
 * two classes on a page of six cells.
 */
#include "logcapture.h"

#include "base/logfront.h"
#include "kevrin/supervisionwindow/data/supervisioncoursemanager.h"
#include "kevrin/supervisionwindow/peeker/supervisionpeekerservice.h"
#include "kevrin/supervisionwindow/supervisionlistview.h"
#include "kevrin/supervisionwindow/supervisionwindow.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <thread>
#include <vector>

using VX::SupervisionCourseInfo;
using VX::SupervisionCourseManager;
using VX::SupervisionListDelegate;
using VX::SupervisionListModel;
using VX::SupervisionListView;
using VX::SupervisionPeekerService;
using VX::Test::LogCapture;

namespace {

// An I420 picture whose left and right halves have their own Y, U and V.
struct I420 {
    int width;
    int height;
    // Bytes from one row to the next, padding included, so it can be larger than the width.
    int yStride;
    int cStride;
    std::vector<unsigned char> y, u, v;

    // Each QVector holds Y, U and V in that order. The chroma planes have half the size, rounded
    // up, so an odd width of 161 needs 81 chroma bytes a row.
    I420(int w, int h, QVector<int> left, QVector<int> right, int pad = 0)
        : width(w), height(h), yStride(w + pad), cStride((w + 1) / 2 + pad)
    {
        // The padding bytes stay 0, so a reader that ignores the stride picks up wrong values and
        // shows wrong colours.
        y.assign(size_t(yStride) * h, 0);
        u.assign(size_t(cStride) * ((h + 1) / 2), 0);
        v.assign(size_t(cStride) * ((h + 1) / 2), 0);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                y[size_t(r) * yStride + c] = (c < w / 2 ? left : right)[0];
        for (int r = 0; r < (h + 1) / 2; ++r)
            for (int c = 0; c < (w + 1) / 2; ++c) {
                // A chroma column covers two luma columns, so the middle of the picture is at w /
                // 4 here: for a width of 160, chroma column 40 goes with luma column 80.
                const QVector<int>& side = c < w / 4 ? left : right;
                u[size_t(r) * cStride + c] = side[1];
                v[size_t(r) * cStride + c] = side[2];
            }
    }

    // The frame points into this object's vectors and copies nothing, so the picture has to
    // outlive every use of the frame.
    OrvixSdk::VideoFrame frame() const
    {
        OrvixSdk::VideoFrame f;
        f.y_plane = y.data();
        f.u_plane = u.data();
        f.v_plane = v.data();
        f.width = width;
        f.height = height;
        f.y_stride = yStride;
        f.u_stride = cStride;
        f.v_stride = cStride;
        return f;
    }
};

// Studio-range YUV of three plain colours.
const QVector<int> kRed{81, 90, 240};
const QVector<int> kGreen{145, 54, 34};
const QVector<int> kBlue{41, 240, 110};

// Converting from YUV and scaling both round, so the colours are compared with some slack in each
// channel.
bool near(QRgb pixel, QColor expected, int tolerance = 12)
{
    return qAbs(qRed(pixel) - expected.red()) <= tolerance && qAbs(qGreen(pixel) - expected.green()) <= tolerance
           && qAbs(qBlue(pixel) - expected.blue()) <= tolerance;
}

QString colourText(QRgb p)
{
    return QStringLiteral("(%1,%2,%3)").arg(qRed(p)).arg(qGreen(p)).arg(qBlue(p));
}

// The host uid is 500 plus the room: classes(3, 10) gives c10 to c12 with uids 510 to 512.
QList<SupervisionCourseInfo> classes(int count, int firstRoom = 1)
{
    QList<SupervisionCourseInfo> out;
    for (int i = 0; i < count; ++i) {
        SupervisionCourseInfo c;
        c.room_id = firstRoom + i;
        c.host_uid = 500 + c.room_id;
        c.course_id = QStringLiteral("c%1").arg(c.room_id);
        c.course_time = 1700000000;
        c.host_nick_name = QStringLiteral("Host %1").arg(c.room_id);
        out.append(c);
    }
    return out;
}

// Sends the event straight to the viewport, without moving the real pointer, and it is handled
// before the call returns.
void moveTo(QWidget* viewport, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
}

// Runs the peeker's side of a frame: the filter is called from another thread.
void deliverFromThread(SupervisionListView& view, unsigned int uid, unsigned int room, const I420& picture)
{
    std::thread peekerThread([&] {
        const OrvixSdk::VideoFrame f = picture.frame();
        view.on_peek_video(uid, room, &f);
    });
    // The thread uses the caller's picture by reference, so it must end before this returns. The
    // thumbnail may still be on its way to the view's own thread by then, which is why the tests
    // poll for it.
    peekerThread.join();
}

} // namespace

class TestSupervisionListView : public QObject {
    Q_OBJECT

private:
    // Created in init() and deleted in cleanup(), so nothing carries over from one test to the
    // next.
    SupervisionCourseManager* m_manager = nullptr;
    SupervisionPeekerService* m_peeker = nullptr;
    SupervisionListView* m_view = nullptr;

private slots:
    void initTestCase()
    {
        VX::setLogSink(&LogCapture::sink);
        // A 3 x 2 grid: six cells a page.
        VX::SupervisionWindow::setAvailableSizeSource([] { return QSize(496, 344); });
        // The size is 3 * 164 + 4 = 496 by 2 * 124 + 4 + 92 = 344, just enough for three columns
        // and two rows.
        QCOMPARE(VX::SupervisionWindow::pageSize(), 6);
    }

    void init()
    {
        LogCapture::clear();
        m_manager = new SupervisionCourseManager;
        m_peeker = new SupervisionPeekerService(m_manager);
        m_view = new SupervisionListView(m_manager, m_peeker);
        // Three columns need 3 * 164 + 4 = 496 pixels; the 33 extra leave some slack but not
        // enough for a fourth column.
        m_view->resize(3 * 164 + 4 + 32 + 1, 2 * 124 + 4);
        m_view->show();
        // The tests read cell positions and pixels, so the window has to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(m_view));
        // Stands in for a fetched first page: page 0 of 1 with c1 and c2.
        emit m_manager->pageMateUpdated(0, 1, classes(2));
    }

    void cleanup()
    {
        // The reverse of the order of creation: the view was given both other objects, and the
        // peeker was given the manager.
        delete m_view;
        delete m_peeker;
        delete m_manager;
    }

    void fillerCells()
    {
        SupervisionListModel* model = m_view->listModel();
        // Two classes and four fillers; the model pads a page to its full size.
        QCOMPARE(model->rowCount(), 6);
        const QList<bool> valid{true, true, false, false, false, false};
        for (int row = 0; row < 6; ++row)
            QCOMPARE(model->index(row).data(SupervisionListModel::ValidRole).toBool(), valid.at(row));
        QCOMPARE(model->index(1).data(SupervisionListModel::CourseIdRole).toString(), QStringLiteral("c2"));
        QCOMPARE(model->index(1).data(SupervisionListModel::HostUidRole).toUInt(), 502u);
        QCOMPARE(model->index(1).data(SupervisionListModel::NickNameRole).toString(), QStringLiteral("Host 2"));
        // Row 6 is one past the end, so the role has no value at all, whereas a filler cell
        // answers false.
        QVERIFY(!model->index(6).data(SupervisionListModel::ValidRole).isValid());
        QCOMPARE(model->indexOfUid(502).row(), 1);
        QVERIFY(!model->indexOfUid(999).isValid());
        // Cells are laid out in one grid with no scroll bar.
        QCOMPARE(m_view->visualRect(model->index(0)).size(), QSize(160, 120));
        // With three columns, row 3 of the model is the first cell of the second line.
        QVERIFY(m_view->visualRect(model->index(3)).top() > m_view->visualRect(model->index(0)).top());
    }

    void framesFromThePeekerThread_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("pad");
        QTest::addColumn<QVector<int>>("left");
        QTest::addColumn<QVector<int>>("right");
        QTest::addColumn<QColor>("leftColour");
        QTest::addColumn<QColor>("rightColour");
        // The picture already has the size of the thumbnail, so only the colours are converted.
        QTest::newRow("160x120 as it is") << QSize(160, 120) << 0 << kRed << kGreen << QColor(255, 0, 0) << QColor(0, 255, 0);
        QTest::newRow("640x360 scaled") << QSize(640, 360) << 0 << kBlue << kRed << QColor(0, 0, 255) << QColor(255, 0, 0);
        // With 24 bytes of padding the strides are 344 for luma and 184 for chroma, both different
        // from the plane widths.
        QTest::newRow("padded rows") << QSize(320, 240) << 24 << kGreen << kBlue << QColor(0, 255, 0) << QColor(0, 0, 255);
    }

    void framesFromThePeekerThread()
    {
        QFETCH(QSize, size);
        QFETCH(int, pad);
        QFETCH(QVector<int>, left);
        QFETCH(QVector<int>, right);
        QFETCH(QColor, leftColour);
        QFETCH(QColor, rightColour);
        const I420 picture(size.width(), size.height(), left, right, pad);
        // Uid 502 and room 2 belong to c2, which is in row 1 of the model.
        deliverFromThread(*m_view, 502, 2, picture);
        SupervisionListDelegate* delegate = m_view->listDelegate();
        QTRY_VERIFY_WITH_TIMEOUT(!delegate->roomImage(502, 2).isNull(), 5000);
        const QImage thumb = delegate->roomImage(502, 2);
        QCOMPARE(thumb.size(), QSize(160, 120));
        // The halves meet at column 80. Columns 20 and 140 are far enough away that blending at
        // the seam can't affect them.
        QVERIFY2(near(thumb.pixel(20, 60), leftColour), qPrintable(colourText(thumb.pixel(20, 60))));
        QVERIFY2(near(thumb.pixel(140, 60), rightColour), qPrintable(colourText(thumb.pixel(140, 60))));

        // The cell paints the thumbnail.
        const QRect cell = m_view->visualRect(m_view->listModel()->index(1));
        const QImage shown = m_view->viewport()->grab().toImage();
        // Inside the left half of the cell, and above its middle.
        const QPoint leftSpot = cell.topLeft() + QPoint(20, 30);
        QVERIFY2(near(shown.pixel(leftSpot), leftColour), qPrintable(colourText(shown.pixel(leftSpot))));
        // The other class still shows the placeholder.
        const QRect other = m_view->visualRect(m_view->listModel()->index(0));
        QVERIFY(!near(shown.pixel(other.topLeft() + QPoint(20, 30)), leftColour));
    }

    // Each new picture of a class repaints its whole cell on screen: none of the earlier one
    // stays at the cell's left or right edge.
    void nextFrameRepaintsTheWholeCell()
    {
        const QRect cell = m_view->visualRect(m_view->listModel()->index(1));
        // What the screen shows of the cell: the window as last flushed, not painted anew.
        const auto shown = [this, cell](int x) {
            // Grabbing the widget would paint the whole cell afresh, which would hide an update
            // that covered only part of it.
            const QImage screen = m_view->screen()->grabWindow(m_view->viewport()->winId()).toImage();
            return screen.pixel(cell.left() + x, cell.top() + 60);
        };
        // One plain colour over the whole cell, so any pixel left from it stands out against the
        // green that follows.
        deliverFromThread(*m_view, 502, 2, I420(160, 120, kRed, kRed));
        QTRY_VERIFY_WITH_TIMEOUT(near(shown(80), QColor(255, 0, 0)), 5000);
        deliverFromThread(*m_view, 502, 2, I420(160, 120, kGreen, kGreen));
        QTRY_VERIFY_WITH_TIMEOUT(near(shown(80), QColor(0, 255, 0)), 5000);
        // The cell is 160 wide, so these columns lie within 16 pixels of its left or right edge,
        // where an update that is too narrow would leave red.
        for (int x : {1, 8, 15, 144, 158})
            QVERIFY2(near(shown(x), QColor(0, 255, 0)), qPrintable(QString::number(x) + colourText(shown(x))));
    }

    void refusedFrames_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("yStride");
        QTest::addColumn<int>("cStride");
        QTest::addColumn<bool>("planes");
        QTest::newRow("no width") << 0 << 120 << 160 << 80 << true;
        QTest::newRow("negative height") << 160 << -2 << 160 << 80 << true;
        QTest::newRow("luma stride short") << 160 << 120 << 159 << 80 << true;
        // A width of 161 needs (161 + 1) / 2 = 81 chroma bytes a row, one more than given.
        QTest::newRow("chroma stride short") << 161 << 120 << 161 << 80 << true;
        // The strides fit the width, so the size itself is the only ground for refusing. The next
        // row does the same for the number of pixels.
        QTest::newRow("too wide") << 8193 << 2 << 8193 << 4097 << true;
        QTest::newRow("too many pixels") << 8192 << 8192 << 8192 << 4096 << true;
        QTest::newRow("no planes") << 160 << 120 << 160 << 80 << false;
    }

    void refusedFrames()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, yStride);
        QFETCH(int, cStride);
        QFETCH(bool, planes);
        // Tiny buffers: a frame that passed the checks would read far past them.
        std::vector<unsigned char> small(16, 128);
        OrvixSdk::VideoFrame f;
        // Without planes the pointers stay as the struct sets them, while all the sizes are valid.
        if (planes) {
            f.y_plane = small.data();
            f.u_plane = small.data();
            f.v_plane = small.data();
        }
        f.width = width;
        f.height = height;
        f.y_stride = yStride;
        f.u_stride = cStride;
        f.v_stride = cStride;
        QVERIFY(SupervisionListView::thumbnailOf(f, QSize(160, 120)).isNull());
        QSignalSpy written(m_view, &SupervisionListView::writeImage);
        // The call returns 0 for a refused frame too, so the caller can't tell from the result.
        QCOMPARE(m_view->on_peek_video(501, 1, &f), 0);
        // Called on the test's own thread, so the signal is already there without waiting. A
        // refused frame is still announced, but with a null image.
        QCOMPARE(written.count(), 1);
        QVERIFY(written.first().at(2).value<QImage>().isNull());
    }

    void frameOfAnotherPage()
    {
        deliverFromThread(*m_view, 777, 77, I420(160, 120, kRed, kRed));
        // No class on the page has this uid and room, and the delegate keeps the picture all the
        // same.
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->listDelegate()->roomImage(777, 77).isNull(), 5000);
        // Kept for when the class comes back on a page.
        emit m_manager->currentPageUpdated(classes(1, 77).mid(0, 1) + classes(1, 1));
        // Room 77 has uid 500 + 77 = 577 and is now first, so the new page has replaced the old
        // rows.
        QCOMPARE(m_view->listModel()->index(0).data(SupervisionListModel::HostUidRole).toUInt(), 577u);
    }

    void hoverAndCursor()
    {
        QWidget* viewport = m_view->viewport();
        SupervisionListDelegate* delegate = m_view->listDelegate();
        const QModelIndex valid = m_view->listModel()->index(0);
        // Rows 2 to 5 are fillers, as only two classes are listed.
        const QModelIndex filler = m_view->listModel()->index(4);
        QSignalSpy left(delegate, &SupervisionListDelegate::mouseLeaveIndex);

        moveTo(viewport, m_view->visualRect(valid).center());
        QCOMPARE(QModelIndex(delegate->hoveredIndex()), valid);
        QCOMPARE(m_view->cursor().shape(), Qt::PointingHandCursor);
        // Taken while the cell is hovered, to compare with the picture taken after the pointer has
        // left.
        const QImage veiled = viewport->grab().toImage();

        moveTo(viewport, m_view->visualRect(filler).center());
        QCOMPARE(left.count(), 2); // the invalid start, then the valid cell
        QCOMPARE(left.last().at(0).value<QModelIndex>(), valid);
        // A filler cell doesn't become the hovered one, so moving onto it ends the hover.
        QVERIFY(!delegate->hoveredIndex().isValid());
        QCOMPARE(m_view->cursor().shape(), Qt::ArrowCursor);
        const QImage plain = viewport->grab().toImage();
        const QPoint spot = m_view->visualRect(valid).topLeft() + QPoint(30, 30);
        // The veil lightens the hovered cell.
        QVERIFY(qGray(veiled.pixel(spot)) > qGray(plain.pixel(spot)));

        moveTo(viewport, m_view->visualRect(valid).center());
        QVERIFY(delegate->hoveredIndex().isValid());
        // The leave event goes to the view itself, unlike the moves, which go to its viewport.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(m_view, &leave);
        QVERIFY(!delegate->hoveredIndex().isValid());
    }

    void clicks()
    {
        QSignalSpy selected(m_view, &SupervisionListView::courseSelected);
        QWidget* viewport = m_view->viewport();
        // Row 3 is a filler cell and has no class to open, so a click on it selects nothing.
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, m_view->visualRect(m_view->listModel()->index(3)).center());
        QCOMPARE(selected.count(), 0);
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, m_view->visualRect(m_view->listModel()->index(1)).center());
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.first().at(0).toString(), QStringLiteral("c2"));
    }

    void currentCell()
    {
        SupervisionListDelegate* delegate = m_view->listDelegate();
        const QModelIndex second = m_view->listModel()->index(1);
        m_view->setCurrentIndex(second);
        QCOMPARE(QModelIndex(delegate->currentCell()), second);
        const QImage framed = m_view->viewport()->grab().toImage();
        const QRect cell = m_view->visualRect(second);
        // One pixel in from the left edge, halfway down, is on the frame. The tolerance is wider
        // than for the video colours.
        QVERIFY2(near(framed.pixel(cell.left() + 1, cell.center().y()), QColor(51, 129, 255), 30),
                 qPrintable(colourText(framed.pixel(cell.left() + 1, cell.center().y()))));
        // A filler cell never takes the frame.
        m_view->setCurrentIndex(m_view->listModel()->index(5));
        QCOMPARE(QModelIndex(delegate->currentCell()), second);
        // No classroom open: a new page has no current cell.
        emit m_manager->currentPageUpdated(classes(3, 10));
        // A new page brings other classes, so the old row number must not keep the frame on
        // whichever class now has that place.
        QVERIFY(!m_view->currentIndex().isValid());
        QVERIFY(!delegate->currentCell().isValid());
    }

    void peekStopped()
    {
        deliverFromThread(*m_view, 501, 1, I420(160, 120, kRed, kRed));
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->listDelegate()->roomImage(501, 1).isNull(), 5000);
        emit m_peeker->singleUserPeekStopped(501, 1);
        // The picture is dropped as soon as the signal is emitted, so no waiting is needed here.
        QVERIFY(m_view->listDelegate()->roomImage(501, 1).isNull());
        QCOMPARE(LogCapture::count("remove id failed"), 0);
        emit m_peeker->singleUserPeekStopped(501, 1);
        // The second stop finds no picture to remove and only logs that. The count was 0 before,
        // so this line comes from the repeat.
        QCOMPARE(LogCapture::count("remove id failed"), 1);
    }
};

QTEST_MAIN(TestSupervisionListView)
#include "tst_supervisionlistview.moc"
