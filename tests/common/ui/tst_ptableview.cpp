/*
 * Exercises a table view together with its custom header and item delegate, using simulated mouse
 * input and rendered pixels. The view forwards header clicks as sigSectionClicked, the header
 * tracks the pressed and hovered section and picks one of four icons, and the delegate elides and
 * centres cell text. The icon files are written once in initTestCase and reach the header as paths
 * in the model's header data. Tests that depend on mouse input wait until the window is exposed
 * before they work out positions.
 */
#include "common/ui/psortfilterproxymodel.h"
#include "common/ui/ptablehheaderview.h"
#include "common/ui/ptableitemdelegate.h"
#include "common/ui/ptableview.h"

#include "testenvironment.h"

#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>

namespace {

// Each icon is filled with a single colour, so one pixel of a rendered header is enough to tell
// which file was painted. The returned path is what the model hands to the header.
QString makeIcon(const QString& dir, const QString& name, const QColor& colour)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(colour);
    const QString path = dir + "/" + name + ".png";
    image.save(path);
    return path;
}

} // namespace

class TestPTableView : public QObject {
    Q_OBJECT
private:
    // The directory and the icons in it are removed with the test object, so the paths stay valid
    // for all tests.
    QTemporaryDir m_dir;
    // In order: plain, hovered, filtered, filtered and hovered. initTestCase fills them, and
    // makeModel reads them afterwards.
    QString m_icons[4];

    QStandardItemModel* makeModel()
    {
        // Owned by the test object, so a model outlives the local view that shows it.
        auto* model = new QStandardItemModel(3, 3, this);
        model->setHorizontalHeaderLabels({"Name", "Grade", "State"});
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                model->setData(model->index(r, c), QString("r%1c%2").arg(r).arg(c));
        // Section 1 alone is filterable and has icons. Sections 0 and 2 serve as plain sections in
        // the click and hover tests.
        model->setHeaderData(1, Qt::Horizontal, true, Qt::UserRole + 4);
        model->setHeaderData(1, Qt::Horizontal, m_icons[0], Qt::UserRole + 1);
        model->setHeaderData(1, Qt::Horizontal, m_icons[1], Qt::UserRole + 2);
        // The two icons for the filtered state use roles 6 and 7 above UserRole, not 3 and 4,
        // because UserRole + 4 already holds the filterable mark.
        model->setHeaderData(1, Qt::Horizontal, m_icons[2], Qt::UserRole + 6);
        model->setHeaderData(1, Qt::Horizontal, m_icons[3], Qt::UserRole + 7);
        return model;
    }

    // Gives a point in the coordinates of the header's viewport, where the mouse events are sent.
    // A section starting at 100 and 100 wide gives x = 150.
    static QPoint sectionCentre(PTableView& view, int section)
    {
        QHeaderView* h = view.horizontalHeader();
        return QPoint(h->sectionViewportPosition(section) + h->sectionSize(section) / 2,
                      h->height() / 2);
    }

private slots:
    void initTestCase()
    {
        // A failure in initTestCase stops the whole run, so no test goes on without its icons.
        QVERIFY(m_dir.isValid());
        m_icons[0] = makeIcon(m_dir.path(), "plain", Qt::red);
        m_icons[1] = makeIcon(m_dir.path(), "hover", Qt::green);
        m_icons[2] = makeIcon(m_dir.path(), "filtered", Qt::blue);
        m_icons[3] = makeIcon(m_dir.path(), "filteredhover", Qt::magenta);
    }

    void constructionSettings()
    {
        PTableView view;
        QCOMPARE(view.objectName(), QString("PraiseRankingTableView"));
        // qobject_cast returns null for any other class, so this checks that the view installed
        // its own header and not the stock one.
        QVERIFY(qobject_cast<PTableHHeaderView*>(view.horizontalHeader()));
        QVERIFY(qobject_cast<PTableItemDelegate*>(view.itemDelegate()));
        // Asks isHidden because the view was never shown. isVisible would be false for any child
        // of it, hidden on purpose or not.
        QVERIFY(view.verticalHeader()->isHidden());
        QCOMPARE(view.gridStyle(), Qt::NoPen);
        QCOMPARE(view.editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(view.selectionMode(), QAbstractItemView::NoSelection);
    }

    void headerClicks_data()
    {
        QTest::addColumn<int>("pressSection");
        QTest::addColumn<int>("releaseSection");
        QTest::addColumn<int>("button");
        // The section the signal should carry, or -1 when no signal may come at all.
        QTest::addColumn<int>("expected");

        QTest::newRow("filterable section") << 1 << 1 << int(Qt::LeftButton) << 1;
        QTest::newRow("plain section") << 0 << 0 << int(Qt::LeftButton) << 0;
        // A click counts only when press and release hit the same section, so dragging from 0 to 2
        // stays silent.
        QTest::newRow("different sections") << 0 << 2 << int(Qt::LeftButton) << -1;
        QTest::newRow("right button") << 2 << 2 << int(Qt::RightButton) << -1;
    }

    void headerClicks()
    {
        QFETCH(int, pressSection);
        QFETCH(int, releaseSection);
        QFETCH(int, button);
        QFETCH(int, expected);

        PTableView view;
        view.setModel(makeModel());
        view.resize(300, 200);
        view.show();
        // Section positions and sizes are settled once the window is on screen. Computed earlier,
        // the click positions could miss their sections.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy spy(&view, &PTableView::sigSectionClicked);
        // A header view is a scroll area, so mouse events have to go to its viewport to reach the
        // header's mouse handlers.
        QWidget* vp = view.horizontalHeader()->viewport();
        const auto b = Qt::MouseButton(button);
        // Press and release are sent separately because a combined click could not end in another
        // section.
        QTest::mousePress(vp, b, Qt::NoModifier, sectionCentre(view, pressSection));
        QTest::mouseRelease(vp, b, Qt::NoModifier, sectionCentre(view, releaseSection));
        if (expected < 0) {
            QCOMPARE(spy.count(), 0);
        } else {
            QCOMPARE(spy.count(), 1);
            QCOMPARE(spy.at(0).at(0).toInt(), expected);
        }
        auto* header = static_cast<PTableHHeaderView*>(view.horizontalHeader());
        // Checked in each case, also for the right button and the mismatched release: a section
        // left as pressed would affect the next click.
        QCOMPARE(header->pressedSection(), -1);
    }

    void sortingHeaderEmitsOnce()
    {
        PTableView view;
        view.setModel(makeModel());
        // With sorting on, one click must still give one signal and not a second one from the
        // sorting side.
        view.setSortingEnabled(true);
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy spy(&view, &PTableView::sigSectionClicked);
        QTest::mouseClick(view.horizontalHeader()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          sectionCentre(view, 2));
        QCOMPARE(spy.count(), 1);
    }

    void hoverFollowsFilterableSections()
    {
        PTableView view;
        view.setModel(makeModel());
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* header = static_cast<PTableHHeaderView*>(view.horizontalHeader());
        QWidget* vp = header->viewport();

        QTest::mouseMove(vp, sectionCentre(view, 1));
        // Retries for a while, since the move may arrive through the event loop some time after
        // mouseMove returns.
        QTRY_COMPARE(header->hoveredSection(), 1);
        QCOMPARE(vp->cursor().shape(), Qt::PointingHandCursor);

        QTest::mouseMove(vp, sectionCentre(view, 0));
        // Moving on to a plain section has to clear the hover and bring the arrow cursor back, not
        // keep section 1 lit.
        QTRY_COMPARE(header->hoveredSection(), -1);
        QCOMPARE(vp->cursor().shape(), Qt::ArrowCursor);

        // Goes back to section 1 first, so that the leave event has a hover to clear.
        QTest::mouseMove(vp, sectionCentre(view, 1));
        QTRY_COMPARE(header->hoveredSection(), 1);
        QEvent leave(QEvent::Leave);
        // sendEvent delivers the event before it returns, so the next checks need no retry.
        QApplication::sendEvent(header, &leave);
        QCOMPARE(header->hoveredSection(), -1);
        QCOMPARE(vp->cursor().shape(), Qt::ArrowCursor);
    }

    void headerPaintsFilterIcon_data()
    {
        // The two states are independent, which gives four combinations with one icon colour for
        // each.
        QTest::addColumn<bool>("filtered");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("plain") << false << false << QColor(Qt::red);
        QTest::newRow("hovered") << false << true << QColor(Qt::green);
        QTest::newRow("filtered") << true << false << QColor(Qt::blue);
        QTest::newRow("filtered hovered") << true << true << QColor(Qt::magenta);
    }

    void headerPaintsFilterIcon()
    {
        QFETCH(bool, filtered);
        QFETCH(bool, hovered);
        QFETCH(QColor, colour);

        QStandardItemModel* model = makeModel();
        PSortFilterProxyModel proxy;
        // The header sees the model through the proxy here, so the filtered mark set by doFilter
        // reaches it as header data.
        proxy.setSourceModel(model);
        PTableView view;
        view.setModel(&proxy);
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The key itself is of no interest: a list that is not empty marks section 1 as filtered,
        // even if no row matches.
        if (filtered)
            proxy.doFilter(1, {QString("x")}, true);
        auto* header = static_cast<PTableHHeaderView*>(view.horizontalHeader());
        if (hovered) {
            // Starts in section 0, so the next move crosses into section 1 and is not dropped for
            // lack of a change in position.
            QTest::mouseMove(header->viewport(), QPoint(1, 1));
            QTest::mouseMove(header->viewport(), sectionCentre(view, 1));
            QTRY_COMPARE(header->hoveredSection(), 1);
        }
        // Asks for a repaint of the section, so the picture below reflects the current filter and
        // hover state.
        view.updateHeaderSection(1);

        // The full section in viewport coordinates, which iconRect places the icon in.
        const QRect section(header->sectionViewportPosition(1), 0, header->sectionSize(1),
                            header->height());
        const QRect icon = header->iconRect(section, 1);
        QCOMPARE(icon.size(), QSize(8, 8));
        // "Grade" has 5 characters: centre + (5 * 12 + 6) / 2.
        QCOMPARE(icon.x(), section.center().x() + 33);
        // The icon is centred vertically: in a header 30 high it would start at (30 - 8) / 2 = 11.
        QCOMPARE(icon.y(), section.top() + (section.height() - 8) / 2);

        const QImage shot = header->viewport()->grab().toImage();
        // The icon's centre pixel lies well inside the filled square, away from its edges and from
        // the section text.
        QCOMPARE(shot.pixelColor(icon.center()), colour);
        // Plain sections carry no icon.
        QVERIFY(header->iconRect(QRect(0, 0, 100, 30), 0).isNull());
    }

    void columnWidths_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("hidden");
        QTest::addColumn<QList<int>>("expected");
        // The visible columns get the width divided by their number, rounded down, and the last
        // one takes the rest plus 2. For 305 that is 305 / 3 = 101 twice, then 305 - 202 + 2 =
        // 105.
        QTest::newRow("three visible") << 305 << -1 << QList<int>{101, 101, 105};
        // A hidden column does not count: 305 / 2 = 152, then 305 - 152 + 2 = 155. The 0 merely
        // fills the place of the hidden column.
        QTest::newRow("middle hidden") << 305 << 1 << QList<int>{152, 0, 155};
    }

    void columnWidths()
    {
        QFETCH(int, width);
        QFETCH(int, hidden);
        QFETCH(QList<int>, expected);

        PTableView view;
        view.setModel(makeModel());
        // Hidden before the automatic widths are switched on, so the first calculation already
        // divides by two.
        if (hidden >= 0)
            view.setColumnHidden(hidden, true);
        view.resize(width, 200);
        view.setAutoColumnWidth(true);
        for (int c = 0; c < 3; ++c) {
            if (c == hidden)
                continue;
            QCOMPARE(view.columnWidth(c), expected.at(c));
        }
    }

    void autoWidthFollowsResize()
    {
        PTableView view;
        view.setModel(makeModel());
        view.resize(305, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const int before = view.columnWidth(0);
        view.resize(602, 200);
        // Lets a pending resize event reach the view, so that the unchanged width below is a real
        // result and not just an early look.
        QApplication::processEvents();
        QCOMPARE(view.columnWidth(0), before); // off until switched on
        view.setAutoColumnWidth(true);
        // Switching the option on applies it at once, without another resize: 602 / 3 = 200, and
        // the last column gets 602 - 400 + 2 = 204.
        QCOMPARE(view.columnWidth(0), 200);
        QCOMPARE(view.columnWidth(2), 204);
        view.resize(902, 200);
        // Retries because the widths change only when the view handles its resize event: 902 / 3 =
        // 300.
        QTRY_COMPARE(view.columnWidth(0), 300);
        QCOMPARE(view.columnWidth(2), 304);
    }

    void delegateElidesText()
    {
        const QFontMetrics fm(QApplication::font());
        // Wide enough for about six letters and the dots. The width comes from the font in use, so
        // the test does not depend on a particular font.
        const QRect cell(0, 0, fm.horizontalAdvance("abcdef...") + 1, 20);
        const QString shown =
            PTableItemDelegate::elidedText("abcdefghijklmnopqrstuvwxyz", fm, cell);
        QVERIFY(shown.endsWith("..."));
        // Drops the three dots to get the part of the text that was kept, which must be an
        // unbroken start of the original.
        const QString head = shown.left(shown.size() - 3);
        QVERIFY(QString("abcdefghijklmnopqrstuvwxyz").startsWith(head));
        QVERIFY(fm.boundingRect(cell, Qt::AlignCenter, shown).width() <= cell.width());
        // One more letter must no longer fit. Together with the check before it, this proves that
        // the longest possible start was kept.
        const QString longer = QString("abcdefghijklmnopqrstuvwxyz").left(head.size() + 1) + "...";
        QVERIFY(fm.boundingRect(cell, Qt::AlignCenter, longer).width() > cell.width());

        QCOMPARE(PTableItemDelegate::elidedText("short", fm, QRect(0, 0, 500, 20)), QString("short"));
        // Not even the dots fit into 2 pixels. They are returned anyway, so a cell that is too
        // narrow never looks empty.
        QCOMPARE(PTableItemDelegate::elidedText("abcdef", fm, QRect(0, 0, 2, 20)), QString("..."));
    }

    void delegatePaintsForegroundColour()
    {
        QStandardItemModel model(1, 1);
        model.setData(model.index(0, 0), "WWWW");
        model.setData(model.index(0, 0), QColor(Qt::blue), Qt::ForegroundRole);
        QImage image(100, 30, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        // The option is filled by hand with a rectangle and a font, since no view is there to
        // prepare it.
        option.rect = image.rect();
        option.font = QApplication::font();
        PTableItemDelegate delegate;
        delegate.paint(&painter, option, model.index(0, 0));
        painter.end();
        const int textWidth = QFontMetrics(QApplication::font()).horizontalAdvance("WWWW");
        // 50 is the middle of the 100 pixel image. The 3 pixels on either side allow for soft
        // glyph edges and rounding.
        const int left = 50 - textWidth / 2 - 3;
        const int right = 50 + textWidth / 2 + 3;
        // If the span reached the image border, nothing would lie outside it and the centring
        // check below would pass without proving anything.
        QVERIFY(left > 0 && right < 100);
        bool blue = false;
        bool offCentreTouched = false;
        for (int x = 0; x < 100; ++x) {
            for (int y = 0; y < 30; ++y) {
                const QColor c = image.pixelColor(x, y);
                // Smoothed glyph edges mix blue with white, so the test looks for a nearly pure
                // blue pixel and does not demand an exact match.
                if (c.blue() > 200 && c.red() < 100)
                    blue = true;
                // Anything but white outside the expected span means that the text is not centred,
                // or that something besides the text was painted.
                if (c != Qt::white && (x < left || x > right))
                    offCentreTouched = true;
            }
        }
        QVERIFY(blue);
        QVERIFY(!offCentreTouched);
    }
};

VX_TEST_MAIN(TestPTableView)
#include "tst_ptableview.moc"
