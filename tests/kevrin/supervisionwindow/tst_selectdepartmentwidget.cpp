/*
 * Checks a pop-up that picks a department from a column view, and the tree model built from a flat
 * department list. Short texts describe the lists; depts() parses them, createModel() links the
 * entries, and treeText() writes the result back as text for comparison. Lists may hold
 * duplicates, unknown parents or cycles, and the model must still be a finite tree with a log line
 * for what was left out. The click tests send real mouse events to the columns and watch the
 * selection signal.
 */
#include "logcapture.h"

#include "base/logfront.h"
#include "common/ui/pcolumnmodel.h"
#include "common/ui/pcolumnview.h"
#include "kevrin/supervisionwindow/selectdepartmentwidget.h"

#include <QListView>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using VX::Test::LogCapture;

namespace {

// "id/parent/name" entries separated by blanks; the name defaults to "D<id>".
QVector<VX::DeptInfo> depts(const QString& text)
{
    // 11/10/Maths gives id 11, parent 10 and that name, while 11/10 gives the name D11. An entry
    // needs both numbers, and a name cannot contain a blank. An empty text gives an empty list.
    QVector<VX::DeptInfo> out;
    for (const QString& item : text.split(' ', Qt::SkipEmptyParts)) {
        const QStringList parts = item.split('/');
        VX::DeptInfo d;
        d.dept_id = parts.at(0).toInt();
        d.parent_id = parts.at(1).toInt();
        d.dept_name = parts.size() > 2 ? parts.at(2) : QStringLiteral("D%1").arg(d.dept_id);
        out.append(d);
    }
    return out;
}

// The tree as "id[child child]" text.
QString treeText(const PColumnModel::TreeNode* node)
{
    // A leaf is its id alone; a 10 whose child 11 has the child 12 becomes 10[11[12]].
    QString text = node->value.toString();
    if (node->children.isEmpty())
        return text;
    QStringList children;
    for (int i = 0; i < node->children.size(); ++i) {
        const PColumnModel::TreeNode* child = node->children.at(i);
        // Each child must point back to its parent and know its own position. A wrong link is
        // written into the text, so the caller's comparison fails and shows where.
        if (child->parent != node || child->row != i)
            return QStringLiteral("<bad link at %1>").arg(child->value.toString());
        children << treeText(child);
    }
    return text + '[' + children.join(' ') + ']';
}

// Clicks the department's cell in the column that shows it.
void clickDept(PColumnView* view, const QModelIndex& index, bool twice)
{
    // Each column is a view of its own whose root index is the parent of the rows it shows. The
    // right one for a department is therefore the visible column rooted at the department's
    // parent.
    for (QAbstractItemView* column : view->findChildren<QAbstractItemView*>()) {
        if (column == view || column->rootIndex() != index.parent() || !column->isVisible())
            continue;
        // visualRect() is in viewport coordinates, so the click must go to the viewport and not to
        // the column widget.
        const QPoint at = column->visualRect(index).center();
        QTest::mouseClick(column->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        if (twice)
            QTest::mouseDClick(column->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        return;
    }
    // QFAIL returns from this helper only; the calling test is marked as failed but runs on.
    QFAIL("no column shows the department");
}

// Searches depth first, looking below a row before moving to the next, and returns an invalid
// index if the id is nowhere.
QModelIndex findDept(const PColumnModel* model, int id, const QModelIndex& parent = QModelIndex())
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data(PColumnModel::ValueRole).toInt() == id)
            return index;
        const QModelIndex below = findDept(model, id, index);
        if (below.isValid())
            return below;
    }
    return QModelIndex();
}

} // namespace

class TestSelectDepartmentWidget : public QObject {
    Q_OBJECT

private slots:
    // One sink serves all tests, and init() empties it before each function and data row, so the
    // counts apply to a single row.
    void initTestCase() { VX::setLogSink(&LogCapture::sink); }
    void init() { LogCapture::clear(); }

    void trees_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QStringList>("logged");
        // Both 1 and 5 have a parent of 0 or 1, and the later one becomes the root. Department 1
        // then has no place in the tree and is logged.
        QTest::newRow("later root, its parent outside the tree")
            << "1/0 5/1 6/5" << "5[6]" << QStringList{"depat parent is invalid:obj=dept_name=D1,parent_id=0,dept_id=1"};
        QTest::newRow("chain") << "10/0 11/10 12/11" << "10[11[12]]" << QStringList{};
        // Children may come before their parent in the list. Those of 10 keep the order 12, 13, 11
        // and are not sorted by id.
        QTest::newRow("siblings keep list order") << "12/10 10/0 13/10 11/10 14/13" << "10[12 13[14] 11]" << QStringList{};
        QTest::newRow("unknown parent left out")
            << "10/0 11/10 40/77" << "10[11]" << QStringList{"depat parent is invalid:obj=dept_name=D40,parent_id=77,dept_id=40"};
        // Department 12 still hangs below the first 11, so dropping the second one does not
        // disturb the children.
        QTest::newRow("duplicate id: the first stays")
            << "10/0 11/10 11/10/Again 12/11" << "10[11[12]]"
            << QStringList{"duplicate department left out:obj=dept_name=Again,parent_id=10,dept_id=11"};
        // Accepting the second 10 would put it below 11, which is itself below 10, and so close a
        // loop.
        QTest::newRow("duplicate of the root id")
            << "10/0 11/10 10/11" << "10[11]" << QStringList{"duplicate department left out:obj=dept_name=D10,parent_id=11,dept_id=10"};
        // Department 1 comes last among those with parent 1 and becomes the root. Its link to
        // itself must be cut, or it would be its own child.
        QTest::newRow("root is its own parent")
            << "2/1 1/1 3/2" << "1[2[3]]" << QStringList{"department cycle left out:obj=dept_name=D1,parent_id=1,dept_id=1"};
        // 20 and 21 name each other as parent and cannot be reached from the root, so both are
        // reported as having an invalid parent.
        QTest::newRow("cycle away from the root")
            << "10/0 20/21 21/20" << "10"
            << QStringList{"depat parent is invalid:obj=dept_name=D20,parent_id=21,dept_id=20",
                           "depat parent is invalid:obj=dept_name=D21,parent_id=20,dept_id=21"};
    }

    void trees()
    {
        QFETCH(QString, list);
        QFETCH(QString, tree);
        QFETCH(QStringList, logged);
        // The caller owns the returned model, which is null when the list has no root.
        std::unique_ptr<PColumnModel> model(PSelectDepartmentWidget::createModel(depts(list)));
        QVERIFY(model);
        QVERIFY(model->root()->parent == nullptr);
        QCOMPARE(treeText(model->root()), tree);
        for (const QString& line : logged)
            QCOMPARE(LogCapture::count(line), 1);
        // Walking the tree ends even where the list had cycles.
        QCOMPARE(model->currentIndex().data(PColumnModel::ValueRole).toString(), tree.section('[', 0, 0));
    }

    void noRoot_data()
    {
        QTest::addColumn<QString>("list");
        QTest::newRow("empty") << "";
        // Department 10 names 3 as its parent, which is neither 0 nor 1, so nothing qualifies as
        // the root.
        QTest::newRow("no department under 0 or 1") << "10/3 11/10";
        QTest::newRow("only a cycle") << "10/11 11/10";
    }

    void noRoot()
    {
        QFETCH(QString, list);
        QVERIFY(!PSelectDepartmentWidget::createModel(depts(list)));
        // The widget has to work without a model as well: it then reports -1 for both ids and an
        // empty selection.
        PSelectDepartmentWidget picker(depts(list));
        QCOMPARE(picker.currentDept().dept_id, -1);
        QCOMPARE(picker.currentDept().parent_id, -1);
        QVERIFY(picker.getSelectedIds().isEmpty());
    }

    void selectedIds_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QList<int>>("start");
        QTest::newRow("later root") << "1/0 5/1 6/5" << QList<int>{5, 6};
        QTest::newRow("chain") << "10/0 11/10 12/11" << QList<int>{10, 11, 12};
        // 12 comes before 13 although it is last in the list, because the walk finishes the branch
        // of 11 first.
        QTest::newRow("depth first") << "10/0 11/10 13/10 12/11" << QList<int>{10, 11, 12, 13};
        QTest::newRow("cycle under the root") << "2/1 1/1 3/2" << QList<int>{1, 2, 3};
    }

    void selectedIds()
    {
        QFETCH(QString, list);
        QFETCH(QList<int>, start);
        PSelectDepartmentWidget picker(depts(list));
        // Before any click the root is the current department, so the selection is the root and
        // everything below it.
        QCOMPARE(picker.getSelectedIds(), start);
        QCOMPARE(picker.currentDept().dept_id, start.first());
    }

    void clicksChoose()
    {
        PSelectDepartmentWidget picker(depts("10/0/School 11/10/Maths 12/11/Algebra 13/10/Art"));
        picker.show();
        // The columns need their final geometry before click positions can be computed from it.
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        auto* model = qobject_cast<PColumnModel*>(picker.columnView()->model());
        QVERIFY(model);
        QSignalSpy chosen(&picker, &PSelectDepartmentWidget::sigDeptSelected);

        clickDept(picker.columnView(), findDept(model, 11), false);
        QCOMPARE(chosen.count(), 1);
        // Taking the signal out empties the spy, so the checks after the double click see later
        // signals only.
        const auto maths = chosen.takeFirst().at(0).value<VX::DeptInfo>();
        QCOMPARE(maths.dept_id, 11);
        QCOMPARE(maths.dept_name, QStringLiteral("Maths"));
        // Maths lies below 10, yet the signal carries -1: it passes on the id and name but not the
        // parent.
        QCOMPARE(maths.parent_id, -1);
        QCOMPARE(picker.getSelectedIds(), (QList<int>{11, 12}));
        QVERIFY(picker.isVisible()); // a single click keeps the pop-up open

        // A double click closes the pop-up before it reports the choice.
        bool visibleAtSignal = true;
        connect(&picker, &PSelectDepartmentWidget::sigDeptSelected, this,
                [&] { visibleAtSignal = picker.isVisible(); });
        clickDept(picker.columnView(), findDept(model, 13), true);
        QVERIFY(!chosen.isEmpty());
        // The helper sends a single click first, so there may be several signals; the last one
        // counts.
        QCOMPARE(chosen.last().at(0).value<VX::DeptInfo>().dept_id, 13);
        QVERIFY(!picker.isVisible());
        QVERIFY(!visibleAtSignal);
        QCOMPARE(picker.getSelectedIds(), QList<int>{13});
    }

    void buttonBarHidden()
    {
        PSelectDepartmentWidget picker(depts("10/0"));
        auto* bar = picker.findChild<QWidget*>("widget_btn");
        QVERIFY(bar);
        picker.show();
        QVERIFY(!bar->isVisible());
        QVERIFY(picker.windowFlags().testFlag(Qt::Popup));
        QSignalSpy chosen(&picker, &PSelectDepartmentWidget::sigDeptSelected);
        // Calls the slot by name, as the hidden button cannot be clicked. Confirming still reports
        // one choice and closes the pop-up.
        QMetaObject::invokeMethod(&picker, "on_btn_ok_clicked");
        QCOMPARE(chosen.count(), 1);
        QVERIFY(!picker.isVisible());
    }
};

// Unlike the settings tests this one shows real windows, so it needs the QApplication that
// QTEST_MAIN sets up for widgets.
QTEST_MAIN(TestSelectDepartmentWidget)
#include "tst_selectdepartmentwidget.moc"
