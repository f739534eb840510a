/*
 * Runs the column model, the column view and the item delegate over one small fixed tree. The
 * model tests set the selected flag directly through setData and read back roles, the current
 * index and the collected values. The view tests change the current index, then compare open
 * columns, widths and signals, and some also read the flags the model is left with. The delegate
 * test needs no view: it checks the layout rectangles, then paints into an image and samples
 * pixels. Nodes are looked up by their text, so the texts in the tree must stay unique.
 */
#include "common/ui/pcolumnmodel.h"
#include "common/ui/pcolumnsnoteitemdelegate.h"
#include "common/ui/pcolumnview.h"

#include "testenvironment.h"

#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>

namespace {

using Node = PColumnModel::TreeNode;

// A null parent makes a root, whose row keeps its default. Otherwise the node is linked both ways,
// parent pointer and child list.
Node* addNode(Node* parent, int value, const QString& text)
{
    auto* node = new Node;
    node->value = value;
    node->text = text;
    node->parent = parent;
    if (parent) {
        // Taken before the append, so the row equals the node's index among its siblings: a gets 0
        // under root, and b, added later, gets 1.
        node->row = parent->children.size();
        parent->children.append(node);
    }
    return node;
}

// root(1) - a(2) - a1(3) - a1x(4) - a1x9(5); root - b(20, leaf); a - a2(22, leaf)
Node* makeTree()
{
    // The order of these calls fixes the rows. a must come before b, and a1 before a2, because the
    // value lists expected further down follow row order.
    Node* root = addNode(nullptr, 1, "root");
    Node* a = addNode(root, 2, "a");
    Node* a1 = addNode(a, 3, "a1");
    Node* a1x = addNode(a1, 4, "a1x");
    addNode(a1x, 5, "a1x9");
    addNode(a, 22, "a2");
    addNode(root, 20, "b");
    return root;
}

// Depth-first search that tests a row before going into its children, and returns an invalid index
// when nothing matches. The default parent starts it at the top row, so the root itself can be
// found.
QModelIndex findIndex(const QAbstractItemModel& model, const QString& text,
                      const QModelIndex& parent = QModelIndex())
{
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex idx = model.index(r, 0, parent);
        if (idx.data().toString() == text)
            return idx;
        const QModelIndex below = findIndex(model, text, idx);
        if (below.isValid())
            return below;
    }
    return QModelIndex();
}

} // namespace

class TestPColumnView : public QObject {
    Q_OBJECT
private slots:
    void modelWithoutRoot()
    {
        PColumnModel model(nullptr);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 0);
        QVERIFY(!model.index(0, 0).isValid());
        QVERIFY(!model.currentIndex().isValid());
        QVERIFY(model.selectedNodeValues().isEmpty());
    }

    void modelShape()
    {
        PColumnModel model(makeTree());
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.columnCount(), 1);
        const QModelIndex root = model.index(0, 0);
        QCOMPARE(root.data().toString(), QString("root"));
        QCOMPARE(model.rowCount(root), 2);
        const QModelIndex a = model.index(0, 0, root);
        QCOMPARE(a.data().toString(), QString("a"));
        QCOMPARE(model.parent(a), root);
        QVERIFY(!model.parent(root).isValid());
        // Row 5 lies past root's two children, so the model must answer with an invalid index.
        QVERIFY(!model.index(5, 0, root).isValid());
        QCOMPARE(findIndex(model, "a1x9").data(PColumnModel::ValueRole).toInt(), 5);
    }

    void modelRoles_data()
    {
        QTest::addColumn<QString>("selectNode");
        QTest::addColumn<QString>("probe");
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("foreground");
        QTest::addColumn<bool>("childSelected");

        // Selecting a node colours its own text and that of its ancestors, but not that of its
        // descendants or of other branches. The bar colour goes to the selected node alone;
        // #00000000 has zero alpha, so the other rows expect a transparent background.
        QTest::newRow("selected node") << "a1" << "a1" << "#5a5e64" << "#03b5ad" << false;
        QTest::newRow("ancestor of selected") << "a1" << "a" << "#00000000" << "#03b5ad" << true;
        QTest::newRow("root above selected") << "a1x9" << "root" << "#00000000" << "#03b5ad"
                                             << true;
        QTest::newRow("unrelated node") << "a1" << "b" << "#00000000" << "#ffffff" << false;
        QTest::newRow("below selected") << "a1" << "a1x" << "#00000000" << "#ffffff" << false;
    }

    void modelRoles()
    {
        QFETCH(QString, selectNode);
        QFETCH(QString, probe);
        QFETCH(QString, background);
        QFETCH(QString, foreground);
        QFETCH(bool, childSelected);

        PColumnModel model(makeTree());
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setData(findIndex(model, selectNode), true, Qt::EditRole);
        // The model does not announce a flag set through setData; leafRepaintsWithoutNewColumn
        // shows the signal arriving when the view moves the current index.
        QCOMPARE(changed.count(), 0);
        const QModelIndex idx = findIndex(model, probe);
        // Compared as whole colours so that alpha counts. The next check uses name(), which gives
        // only #rrggbb and would not tell transparent from opaque black.
        QCOMPARE(idx.data(Qt::BackgroundRole).value<QColor>(), QColor(background));
        QCOMPARE(idx.data(Qt::ForegroundRole).value<QColor>().name(), foreground);
        QCOMPARE(idx.data(PColumnModel::ChildSelectedRole).toBool(), childSelected);
        QCOMPARE(idx.data(PColumnModel::SelectedRole).toBool(), probe == selectNode);
        QCOMPARE(idx.data(Qt::FontRole).value<QFont>().pixelSize(), 12);
        // 132 is Qt::AlignCenter: AlignVCenter (128) plus AlignHCenter (4).
        QCOMPARE(idx.data(Qt::TextAlignmentRole).toInt(), 132);
        QCOMPARE(idx.data(Qt::SizeHintRole).toSize(), QSize(50, 30));
        QCOMPARE(idx.data(PColumnModel::HasChildrenRole).toBool(), model.rowCount(idx) > 0);
        QCOMPARE(idx.data(Qt::ToolTipRole), QVariant(QString()));
    }

    void currentIndexAndSelectedValues_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QVariantList>("values");

        QTest::newRow("nothing") << QStringList{} << QString() << QVariantList{};
        QTest::newRow("leaf") << QStringList{"b"} << "b" << QVariantList{20};
        // The selected node comes first, then each child followed by its own subtree: a gives 2,
        // a1 3, a1x 4, a1x9 5, and only then a2 with 22.
        QTest::newRow("subtree depth first") << QStringList{"a"} << "a"
                                             << QVariantList{2, 3, 4, 5, 22};
        // b is flagged first, yet a1x is current: the walk goes through a's subtree at row 0
        // before it reaches b at row 1. The values come from that one node's subtree, so b's 20 is
        // absent.
        QTest::newRow("first in depth order wins") << QStringList{"b", "a1x"} << "a1x"
                                                   << QVariantList{4, 5};
        // b's 20 ends the list although it is smaller than a2's 22, because the order is that of
        // the tree and not of the values.
        QTest::newRow("root") << QStringList{"root"} << "root"
                              << QVariantList{1, 2, 3, 4, 5, 22, 20};
    }

    void currentIndexAndSelectedValues()
    {
        QFETCH(QStringList, selected);
        QFETCH(QString, current);
        QFETCH(QVariantList, values);

        PColumnModel model(makeTree());
        for (const QString& text : selected)
            model.setData(findIndex(model, text), true, Qt::EditRole);
        const QModelIndex idx = model.currentIndex();
        QCOMPARE(idx.isValid(), !current.isEmpty());
        if (idx.isValid())
            QCOMPARE(idx.data().toString(), current);
        QCOMPARE(model.selectedNodeValues(), values);
    }

    void levelsAndWidths_data()
    {
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("scrollBarOn");
        QTest::addColumn<QList<int>>("emissions");

        // For a node with children the level is its depth plus one, as its children fill a further
        // column; for a leaf it is the depth itself. The view is as many columns wide as the
        // level, up to three, and beyond three the scroll bar comes on. The emissions list holds
        // one level for each step that opens a column, so choosing the leaf b adds nothing after
        // root's 2.
        QTest::newRow("root") << QStringList{"root"} << 2 << 2 << false << QList<int>{2};
        QTest::newRow("depth 2 with children") << QStringList{"root", "a"} << 3 << 3 << false
                                               << QList<int>{2, 3};
        QTest::newRow("depth 3 with children") << QStringList{"root", "a", "a1"} << 4 << 3 << true
                                               << QList<int>{2, 3, 4};
        QTest::newRow("depth 4 with children") << QStringList{"root", "a", "a1", "a1x"} << 5 << 3
                                               << true << QList<int>{2, 3, 4, 5};
        QTest::newRow("leaf at depth 2") << QStringList{"root", "b"} << 2 << 2 << false
                                         << QList<int>{2};
        QTest::newRow("leaf at depth 5") << QStringList{"root", "a", "a1", "a1x", "a1x9"} << 5
                                         << 3 << true << QList<int>{2, 3, 4, 5};
    }

    void levelsAndWidths()
    {
        QFETCH(QStringList, path);
        QFETCH(int, level);
        QFETCH(int, columns);
        QFETCH(bool, scrollBarOn);
        QFETCH(QList<int>, emissions);

        const int w = 100;
        PColumnModel model(makeTree());
        PColumnView view;
        // setItemDelegate does not take ownership, so the view is made the delegate's parent and
        // deletes it.
        view.setItemDelegate(new PColumnsNoteItemDelegate(&view));
        view.setModel(&model);
        view.setColumnWidth(w);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Created after the view is set up and shown, so it records only what the walk along the
        // path causes.
        QSignalSpy spy(&view, &PColumnView::sigColumnChanged);
        // The path is walked one node at a time, because each step can open one more column and
        // emit its own level. Jumping straight to the last node would not exercise that sequence.
        for (const QString& text : path)
            view.setCurrentIndex(findIndex(model, text));
        QApplication::processEvents();

        QCOMPARE(view.level(), level);
        // One column per level is open; at most three are in sight.
        QCOMPARE(view.columnWidths().size(), level);
        // Finds the column views inside the view; the view itself is not among its own children,
        // so the count is that of the open columns.
        const QList<QAbstractItemView*> open = view.findChildren<QAbstractItemView*>();
        QCOMPARE(open.size(), level);
        for (QAbstractItemView* c : open)
            QCOMPARE(c->width(), w);
        QCOMPARE(view.width(), columns * w);
        QCOMPARE(view.horizontalScrollBarPolicy(),
                 scrollBarOn ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        // An upper bound on the scroll range: with level 5, three visible columns and a width of
        // 100, at most the 200 pixels out of sight can be scrolled.
        if (scrollBarOn)
            QVERIFY(view.horizontalScrollBar()->maximum() <= (level - columns) * w);
        QList<int> emitted;
        for (const QList<QVariant>& args : spy)
            emitted << args.at(0).toInt();
        QCOMPARE(emitted, emissions);

        // The selection flags follow the current index: only the last node is selected.
        QCOMPARE(model.currentIndex().data().toString(), path.last());
        // Each flag adds 0 or 1, and the list names all seven nodes, so a flag left set on an
        // earlier step of the path would raise the sum above 1.
        int selectedCount = 0;
        for (const QString& text : QStringList{"root", "a", "a1", "a1x", "a1x9", "a2", "b"})
            selectedCount += findIndex(model, text).data(PColumnModel::SelectedRole).toBool();
        QCOMPARE(selectedCount, 1);
    }

    void leafRepaintsWithoutNewColumn()
    {
        PColumnModel model(makeTree());
        PColumnView view;
        view.setModel(&model);
        view.setColumnWidth(100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setCurrentIndex(findIndex(model, "root"));
        view.setCurrentIndex(findIndex(model, "a"));
        // Both spies start after root and a have been chosen, so they see only the move from a to
        // its leaf a2. That move must send one dataChanged, with the new index first and the
        // previous one second, while the three columns already open stay as they are.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy columns(&view, &PColumnView::sigColumnChanged);
        view.setCurrentIndex(findIndex(model, "a2"));
        QCOMPARE(columns.count(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>(), findIndex(model, "a2"));
        QCOMPARE(changed.at(0).at(1).value<QModelIndex>(), findIndex(model, "a"));
        QCOMPARE(view.level(), 3);
        QCOMPARE(view.columnWidths().size(), 3);
        QCOMPARE(view.width(), 300);
    }

    void keysDoNothing()
    {
        PColumnModel model(makeTree());
        PColumnView view;
        view.setModel(&model);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // A current index is needed first; root has a child to the right, so a key that did
        // navigate would have somewhere to go.
        view.setCurrentIndex(findIndex(model, "root"));
        const QModelIndex before = view.currentIndex();
        for (int key : {Qt::Key_Right, Qt::Key_Down, Qt::Key_Left, Qt::Key_Up, Qt::Key_Return})
            QTest::keyClick(&view, Qt::Key(key));
        QCOMPARE(view.currentIndex(), before);
        QCOMPARE(model.currentIndex().data().toString(), QString("root"));
    }

    void setColumnWidthIgnoresBadValues()
    {
        // Without a model the view is one column wide. Zero and negative widths are ignored and
        // leave the default of 120, while 180 is accepted and resizes the view at once.
        PColumnView view;
        QCOMPARE(view.columnWidth(), 120);
        view.setColumnWidth(0);
        QCOMPARE(view.columnWidth(), 120);
        view.setColumnWidth(-5);
        QCOMPARE(view.columnWidth(), 120);
        view.setColumnWidth(180);
        QCOMPARE(view.columnWidth(), 180);
        QCOMPARE(view.width(), 180);
    }

    void selectIndexPicksFirstRow()
    {
        PColumnModel model(makeTree());
        PColumnView view;
        view.setModel(&model);
        view.setColumnWidth(100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // An invalid index must select nothing, which is checked before the valid call below sets
        // any flag.
        view.selectIndex(QModelIndex());
        QVERIFY(!model.currentIndex().isValid());
        // a1x sits at depth 4, yet root, the model's first row, becomes current and the level is
        // 2, the same as after choosing root itself.
        view.selectIndex(findIndex(model, "a1x"));
        QCOMPARE(model.currentIndex().data().toString(), QString("root"));
        QCOMPARE(view.level(), 2);
    }

    void createdColumnsHaveFixedWidth()
    {
        PColumnModel model(makeTree());
        PColumnView view;
        view.setModel(&model);
        view.setColumnWidth(90);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setCurrentIndex(findIndex(model, "root"));
        const QList<QAbstractItemView*> columns = view.findChildren<QAbstractItemView*>();
        // Guards the loop below, which would pass without checking anything on an empty list; root
        // and its children account for two columns.
        QVERIFY(columns.size() >= 2);
        for (QAbstractItemView* c : columns) {
            // Equal minimum and maximum widths keep a column from being resized by a layout or by
            // the user.
            QCOMPARE(c->minimumWidth(), 90);
            QCOMPARE(c->maximumWidth(), 90);
            QVERIFY(c->styleSheet().contains("border-right: 1px solid #666666"));
        }
    }

    void delegatePaintsBarAndText()
    {
        PColumnModel model(makeTree());
        model.setData(findIndex(model, "a"), true, Qt::EditRole);
        PColumnsNoteItemDelegate delegate;
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 180, 30);
        // The hint is 80 wide although the model's SizeHintRole gives 50 by 30, so the delegate
        // does not pass the model's width on unchanged.
        QCOMPARE(delegate.sizeHint(option, findIndex(model, "a")), QSize(80, 30));
        // For an item 180 wide the bar is inset by 6 on both sides, leaving 168. The arrow is 14
        // high and centred in 30, hence its top at 8, and it ends 5 pixels before the bar does.
        QCOMPARE(PColumnsNoteItemDelegate::barRect(option.rect), QRect(6, 0, 168, 30));
        QCOMPARE(PColumnsNoteItemDelegate::textRect(option.rect), QRect(10, 0, 146, 30));
        QCOMPARE(PColumnsNoteItemDelegate::arrowRect(option.rect), QRect(155, 8, 14, 14));

        // The selected node is a, so its ancestor root gets the highlighted arrow, while b, on
        // another branch, gets the plain one.
        QCOMPARE(PColumnsNoteItemDelegate::arrowPath(findIndex(model, "root")),
                 QString(":/Image/Common/arrow/btn_arrowright_pre@2x.png"));
        QCOMPARE(PColumnsNoteItemDelegate::arrowPath(findIndex(model, "b")),
                 QString(":/Image/Common/arrow/icon_arrow_right@2x.png"));

        QImage image(180, 30, QImage::Format_ARGB32);
        // Black marks what the delegate leaves unpainted, which the margin checks below depend on.
        image.fill(Qt::black);
        QPainter painter(&image);
        delegate.paint(&painter, option, findIndex(model, "a"));
        // Painting has to be finished before the image's pixels are read.
        painter.end();
        // Selected node: bar in #5A5E64 with square-ish fill between the rounded ends.
        QCOMPARE(image.pixelColor(140, 15), QColor("#5A5E64"));
        // x = 2 and x = 177 lie outside the bar, which covers 6 to 173, so both must still be
        // black.
        QCOMPARE(image.pixelColor(2, 15), QColor(Qt::black));
        QCOMPARE(image.pixelColor(177, 15), QColor(Qt::black));
        bool textColour = false;
        // Scans the left part of the text rectangle for the selected text colour #03B5AD, whose
        // green is 181. The bar's green is 94 and the background's 0, so 150 separates them. One
        // bright pixel is enough, since smoothed glyph edges may be darker.
        for (int x = 10; x < 40; ++x)
            for (int y = 5; y < 25; ++y)
                textColour |= image.pixelColor(x, y).green() > 150;
        QVERIFY(textColour);
    }
};

VX_TEST_MAIN(TestPColumnView)
#include "tst_pcolumnview.moc"
