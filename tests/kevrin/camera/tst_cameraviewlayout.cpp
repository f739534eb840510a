// The strip's layout: tiles and placeholders in order, placeholders taking and giving
// back a tile's place, and the stretches after a change of direction.

#include "cameratestsupport.h"

#include "kevrin/camera/cameraviewlayout.h"

#include <QtTest>

#include <memory>

using namespace VX;
using CameraTest::member;
using Placeholder = CameraViewLayout::PeerViewPlaceholder;

namespace {

// "t5" a tile of order 5, "p2" a placeholder of order 2, in layout order.
QStringList describe(CameraViewLayout* layout)
{
    // Walks the tile layout by index, so the list shows layout order, not creation order. A widget
    // that is neither a tile nor a placeholder adds no entry, and an item without a widget is
    // skipped too, since both casts give null.
    QStringList out;
    QBoxLayout* tiles = layout->tileLayout();
    for (int i = 0; i < tiles->count(); ++i) {
        QWidget* w = tiles->itemAt(i)->widget();
        if (auto* tile = qobject_cast<PeerView*>(w))
            out << QStringLiteral("t%1").arg(tile->orderIndex());
        else if (auto* holder = dynamic_cast<Placeholder*>(w))
            out << QStringLiteral("p%1").arg(holder->orderIndex());
    }
    return out;
}

// Counts only the direct items of the given layout; each comparison adds 0 or 1. Spacers inside a
// nested layout are not seen, so a count on the outer layout leaves out what the tile layout
// holds.
int spacers(QBoxLayout* layout)
{
    int n = 0;
    for (int i = 0; i < layout->count(); ++i)
        n += layout->itemAt(i)->spacerItem() != nullptr;
    return n;
}

} // namespace

class TstCameraViewLayout : public QObject {
    Q_OBJECT

private:
    // Owns the whole widget tree of one test. The raw pointers below point into that tree, so they
    // dangle from cleanup() until the next init() and must not be used in between.
    std::unique_ptr<QWidget> m_window;
    QFrame* m_frame = nullptr;
    CameraViewLayout* m_layout = nullptr;
    // Goes up by one with each tile made, so the n-th item given to fill() in a fresh test has uid
    // 5000 + n, counting from 0. Several tests look up 5001, the second item, on that basis.
    uint m_nextUid = 5000;

    // Makes a tile as a child of the frame but leaves it out of the layout; the caller decides how
    // it goes in.
    PeerView* tile(int order)
    {
        return new PeerView(member(m_nextUid++, OrvixSdk::IDENTITY_STUDENT), order, 0, m_frame);
    }

    // Fills the layout from "t5"/"p2" items; placeholders are made for tiles taken out again.
    void fill(const QStringList& items)
    {
        // For {"t0", "p2"}: tile 5000 of order 0 is added, then tile 5001 of order 2 is added and
        // swapped at once, which leaves a placeholder of order 2 under uid 5001.
        for (const QString& item : items) {
            PeerView* t = tile(item.mid(1).toInt());
            m_layout->addPeerViewWidget(t);
            if (item.startsWith(QLatin1Char('p')))
                m_layout->swapPeerViewForPlaceholder(t);
        }
    }

private slots:
    void init()
    {
        m_nextUid = 5000;
        m_window = std::make_unique<QWidget>();
        m_frame = new QFrame(m_window.get());
        m_layout = new CameraViewLayout(m_frame);
    }

    void cleanup() { m_window.reset(); }

    // Each row gives the starting strip, the order of the new tile and the expected strip.
    // Placeholders count in the ordering just as tiles do: order 3 goes after p2 and before p4.
    void insertionByOrder_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("between") << QStringList{"t0", "t1", "t5", "t7"} << 6
                                 << QStringList{"t0", "t1", "t5", "t6", "t7"};
        QTest::newRow("at the end") << QStringList{"t0", "t1", "t5", "t7"} << 9
                                    << QStringList{"t0", "t1", "t5", "t7", "t9"};
        QTest::newRow("equal order goes after") << QStringList{"t0", "t1", "t5", "t7"} << 5
                                                << QStringList{"t0", "t1", "t5", "t5", "t7"};
        QTest::newRow("at the front") << QStringList{"t1", "t5"} << 0 << QStringList{"t0", "t1", "t5"};
        QTest::newRow("after a placeholder of lower order") << QStringList{"t0", "p2", "t4"} << 3
                                                            << QStringList{"t0", "p2", "t3", "t4"};
        QTest::newRow("before a placeholder of higher order") << QStringList{"t0", "p4"} << 3
                                                              << QStringList{"t0", "t3", "p4"};
        QTest::newRow("empty") << QStringList{} << 3 << QStringList{"t3"};
    }

    void insertionByOrder()
    {
        QFETCH(QStringList, before);
        QFETCH(int, order);
        QFETCH(QStringList, after);
        fill(before);
        // Checks the starting strip first, so that a fault in fill() is not taken for one in the
        // insertion.
        QCOMPARE(describe(m_layout), before);
        PeerView* t = tile(order);
        m_layout->insertPeerViewWidgetForPosition(order, t);
        QCOMPARE(describe(m_layout), after);
        // Inserting it again changes nothing.
        m_layout->insertPeerViewWidgetForPosition(order, t);
        // Adding by the other route must also notice that the tile is already in the layout, or
        // the strip would show it twice.
        m_layout->addPeerViewWidget(t);
        QCOMPARE(describe(m_layout), after);
    }

    void placeholderTakesAndGivesBackThePlace()
    {
        fill({"t0", "t2", "t3"});
        auto* two = qobject_cast<PeerView*>(m_layout->tileLayout()->itemAt(1)->widget());
        // The uid is the key for the placeholder lookups below, both while the placeholder exists
        // and after it has gone.
        const uint uid = two->frameUid();
        m_layout->swapPeerViewForPlaceholder(two);
        m_layout->addPlaceholder(two); // once per member
        QCOMPARE(describe(m_layout), (QStringList{"t0", "p2", "t3"}));
        QCOMPARE(m_layout->placeholderCount(), 1);
        QPointer<Placeholder> holder = m_layout->placeholder(uid);
        QVERIFY(holder);
        QCOMPARE(holder->size(), PeerView::stripTileSize(two->window()));
        QVERIFY(!m_layout->holds(two));

        // The tile must return to index 1, where its placeholder stood, and the placeholder must
        // stop being found by uid at once.
        m_layout->restorePeerView(two);
        QCOMPARE(describe(m_layout), (QStringList{"t0", "t2", "t3"}));
        QCOMPARE(m_layout->tileLayout()->indexOf(two), 1);
        QVERIFY(!m_layout->placeholder(uid));
        QVERIFY(m_layout->holds(two));
        // The lookup forgets the placeholder immediately, but the object lives on until the event
        // loop runs, hence the retrying check on the guarded pointer.
        QTRY_VERIFY(holder.isNull()); // deleted later
        // With no placeholder left for the uid, the position falls back to the origin.
        QCOMPARE(m_layout->placeholderPos(uid), QPoint(0, 0));

        // Without a placeholder a returning tile goes by its order.
        m_layout->removePeerViewWidget(two);
        m_layout->addPeerViewToPlaceholder(two);
        QCOMPARE(describe(m_layout), (QStringList{"t0", "t2", "t3"}));
    }

    void removingAPlaceholder()
    {
        fill({"t0", "p2"});
        QCOMPARE(m_layout->placeholderCount(), 1);
        m_layout->removePlaceholder(4242); // nobody's: nothing
        QCOMPARE(m_layout->placeholderCount(), 1);
        // 5001 is the second item of fill(), the one turned into a placeholder.
        const uint uid = m_layout->placeholder(5001)->uid();
        m_layout->removePlaceholder(uid);
        QCOMPARE(describe(m_layout), QStringList{"t0"});
        QCOMPARE(m_layout->placeholderCount(), 0);
    }

    void teacherPlaceholderIsRekeyed()
    {
        // The teacher's tile starts with uid 0, so its placeholder is filed under 0 until it is
        // rekeyed.
        auto* teacher = new PeerView(member(0, OrvixSdk::IDENTITY_TEACHER), 0, 0, m_frame);
        m_layout->addPeerViewWidget(teacher);
        m_layout->rekeyTeacherPlaceholder(900); // none under 0 yet: nothing
        QVERIFY(!m_layout->placeholder(900));
        m_layout->swapPeerViewForPlaceholder(teacher);
        QVERIFY(m_layout->placeholder(0));
        m_layout->rekeyTeacherPlaceholder(900);
        QVERIFY(!m_layout->placeholder(0));
        // Rekeying moves the entry from 0 to 900 and keeps its order.
        QCOMPARE(m_layout->placeholder(900)->orderIndex(), 0);
    }

    void stretchesAfterADirectionRoundTrip()
    {
        fill({"t0", "t1"});
        QBoxLayout* outer = m_layout->outerLayout();
        // Left to right, the outer layout holds three items: a stretch, the tile layout and a
        // stretch. Top to bottom, the leading stretch goes, so the tile layout moves to index 0
        // and one stretch remains.
        QCOMPARE(spacers(outer), 2);
        m_layout->setDirection(QBoxLayout::TopToBottom);
        QCOMPARE(spacers(outer), 1);
        QVERIFY(outer->itemAt(0)->layout() == m_layout->tileLayout());
        QCOMPARE(m_layout->tileLayout()->direction(), QBoxLayout::TopToBottom);
        // Setting the direction already in force must not add or take away a stretch; the same is
        // checked for the horizontal case at the end.
        m_layout->setDirection(QBoxLayout::TopToBottom);
        QCOMPARE(spacers(outer), 1);
        m_layout->setDirection(QBoxLayout::LeftToRight);
        QCOMPARE(spacers(outer), 2);
        QVERIFY(outer->itemAt(0)->spacerItem());
        QVERIFY(outer->itemAt(2)->spacerItem());
        m_layout->setDirection(QBoxLayout::LeftToRight);
        QCOMPARE(outer->count(), 3);
    }

    void hiddenPlaceholderComesBackUnlit()
    {
        fill({"t0", "p3"});
        m_window->show();
        Placeholder* holder = m_layout->placeholder(5001);
        m_layout->showPlaceHolderBorder(5001);
        QVERIFY(holder->borderEnabled());
        QCOMPARE(holder->objectName(), QStringLiteral("PeerViewPlaceHolderWithBorderWhite"));
        // Hiding must clear the border, so that showing the placeholder again does not bring back
        // an old highlight. The object name has to follow the border state as well.
        m_layout->setPlaceHolderVisible(5001, false);
        m_layout->setPlaceHolderVisible(5001, true);
        QVERIFY(!holder->borderEnabled());
        QCOMPARE(holder->objectName(), QStringLiteral("PeerViewPlaceHolderWhite"));
    }
};

QTEST_MAIN(TstCameraViewLayout)
#include "tst_cameraviewlayout.moc"
