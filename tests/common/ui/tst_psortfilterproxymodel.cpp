/*
 * Runs a sorting and filtering proxy over a small four-row source model and checks which names
 * come out and in what order. Row keys and texts travel from makeModel in user roles of the items,
 * and the filterable mark of a column sits in the source model's header data. doFilter stores a
 * key list for a column and, when asked to update, re-filters and marks the source header, which
 * headerFiltered reads back. Sorting uses two SortData values on the name item, compared pair by
 * pair. Most tests build a fresh model and proxy, so no filter carries over from one test to the
 * next.
 */
#include "common/ui/psortfilterproxymodel.h"

#include "testenvironment.h"

#include <QStandardItemModel>

namespace {

using ZUB_DEFINES::SortData;

// Names the result type once, so that the braced lists in the tests convert to SortData without
// spelling it out.
SortData sd(std::initializer_list<QPair<QVariant, QVariant>> pairs)
{
    return SortData(pairs);
}

// Taking QVariant makes the pair type the same for numbers and strings. A direct qMakePair(1, 2)
// would give a pair of ints, which is not the element type sd takes.
QPair<QVariant, QVariant> p(const QVariant& a, const QVariant& b)
{
    return qMakePair(a, b);
}

// One source row before it is spread over three items: the name item takes both sort values, the
// grade and status items take their own key.
struct Row {
    QString name;
    int grade;
    QString gradeText;
    int status;
    SortData primary;
    SortData secondary;
};

// Names in column 0, a grade key in column 1, a status key in column 2.
QStandardItemModel* makeModel(QObject* parent)
{
    // Anna and Carl share grade 3 and the primary value (2, 0) on purpose. Their differing grade
    // texts show which row supplies the text of a key, and their differing secondary values decide
    // the sort tie.
    const QList<Row> rows{
        {"Anna", 3, "grade three", 0, sd({p(2, 0)}), sd({p(1, 0)})},
        {"Bob", 1, "grade one", 1, sd({p(1, 0)}), sd({p(5, 0)})},
        {"Carl", 3, "third grade", 1, sd({p(2, 0)}), sd({p(0, 0)})},
        {"Dana", 2, "grade two", 0, sd({p(0, 7)}), sd({p(0, 0)})},
    };
    // Starts without rows because appendRow adds them. The parent owns the model, and with a null
    // parent the caller has to delete it.
    auto* model = new QStandardItemModel(0, 3, parent);
    for (const Row& r : rows) {
        auto* name = new QStandardItem(r.name);
        // Role UserRole + 3 holds the primary sort value and UserRole + 4 the secondary one, both
        // on the item in column 0, which is the column the tests sort by.
        name->setData(QVariant::fromValue(r.primary), Qt::UserRole + 3);
        name->setData(QVariant::fromValue(r.secondary), Qt::UserRole + 4);
        auto* grade = new QStandardItem(QString::number(r.grade));
        // The filter key is stored as an int, like the keys the tests pass to doFilter, while the
        // display text of the item is a string. UserRole + 2 holds the text shown for that key.
        grade->setData(r.grade, Qt::UserRole + 1);
        grade->setData(r.gradeText, Qt::UserRole + 2);
        auto* status = new QStandardItem(QString::number(r.status));
        status->setData(r.status, Qt::UserRole + 1);
        status->setData(r.status ? "on" : "off", Qt::UserRole + 2);
        model->appendRow({name, grade, status});
    }
    // Marks columns 1 and 2 as filterable. Column 0 stays unmarked, which
    // filterValuesRefusesBadSections relies on.
    for (int c = 1; c < 3; ++c)
        model->setHeaderData(c, Qt::Horizontal, true, Qt::UserRole + 4);
    return model;
}

// Reads column 0 in proxy order, so a comparison with its result checks the order of the rows as
// well as their presence.
QStringList visibleNames(const QAbstractItemModel& proxy)
{
    QStringList names;
    for (int r = 0; r < proxy.rowCount(); ++r)
        names << proxy.index(r, 0).data().toString();
    return names;
}

// Callers pass the source model here, since that is where the proxy leaves its mark. A header that
// was never marked returns an invalid variant, which toBool turns into false.
bool headerFiltered(const QAbstractItemModel* model, int section)
{
    return model->headerData(section, Qt::Horizontal, Qt::UserRole + 5).toBool();
}

} // namespace

class TestPSortFilterProxyModel : public QObject {
    Q_OBJECT
private slots:
    void sortDataIsRegisteredUnderItsName()
    {
        // Constructed before the lookup below, which goes by a string and finds the type only once
        // it has been registered under exactly that name.
        PSortFilterProxyModel proxy;
        QCOMPARE(QMetaType::type("ZUB_DEFINES::SortData"), qMetaTypeId<SortData>());
        const QVariant v = QVariant::fromValue(sd({p(1, 2)}));
        QCOMPARE(v.value<SortData>().size(), 1);
        // A variant of an unrelated type converts to a default-constructed SortData, so a missing
        // or wrong sort value reads as an empty list.
        QVERIFY(QVariant(42).value<SortData>().isEmpty());
    }

    void filterRows_data()
    {
        QTest::addColumn<QVariantList>("grades");
        QTest::addColumn<QVariantList>("statuses");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("expected");

        // A null pattern makes an empty expression, which matches every name, so this row shows
        // the proxy with nothing held back.
        QTest::newRow("no filter") << QVariantList{} << QVariantList{} << QString()
                                   << QStringList{"Anna", "Bob", "Carl", "Dana"};
        QTest::newRow("one key") << QVariantList{3} << QVariantList{} << QString()
                                 << QStringList{"Anna", "Carl"};
        // Keys within one column are alternatives: 1 admits Bob and 2 admits Dana.
        QTest::newRow("any of keys") << QVariantList{1, 2} << QVariantList{} << QString()
                                     << QStringList{"Bob", "Dana"};
        // Filters on different columns must all agree. Grade 3 admits Anna and Carl, status 1
        // admits Bob and Carl, so Carl alone remains.
        QTest::newRow("every column") << QVariantList{3} << QVariantList{1} << QString()
                                      << QStringList{"Carl"};
        // The three grades admit all four rows, status 0 leaves Anna and Dana, and both names end
        // in the letter the pattern wants.
        QTest::newRow("keys and pattern") << QVariantList{1, 2, 3} << QVariantList{0} << "a$"
                                          << QStringList{"Anna", "Dana"};
        QTest::newRow("pattern only") << QVariantList{} << QVariantList{} << "^[BC]"
                                      << QStringList{"Bob", "Carl"};
        // A key that no row holds hides everything. It isn't ignored, and the column still counts
        // as filtered because its list is not empty.
        QTest::newRow("unknown key") << QVariantList{9} << QVariantList{} << QString()
                                     << QStringList{};
    }

    void filterRows()
    {
        QFETCH(QVariantList, grades);
        QFETCH(QVariantList, statuses);
        QFETCH(QString, pattern);
        QFETCH(QStringList, expected);

        QStandardItemModel* model = makeModel(this);
        PSortFilterProxyModel proxy;
        proxy.setSourceModel(model);
        // The pattern is matched against this column, independently of the key lists given to
        // doFilter below.
        proxy.setFilterKeyColumn(0);
        proxy.setFilterRegExp(QRegExp(pattern));
        proxy.doFilter(1, grades, true);
        proxy.doFilter(2, statuses, true);
        QCOMPARE(visibleNames(proxy), expected);
        // An empty list leaves the column unmarked, so the flag follows the list and not the mere
        // call to doFilter.
        QCOMPARE(headerFiltered(model, 1), !grades.isEmpty());
        QCOMPARE(headerFiltered(model, 2), !statuses.isEmpty());
        // Needed for the passing case, since the model is a child of the test object. A failed
        // check returns earlier and leaves the model to that parent.
        delete model;
    }

    void keyColumnOutsideModelAcceptsRows()
    {
        // Declared before the proxy, so the proxy is destroyed first and never outlives its
        // source.
        QScopedPointer<QStandardItemModel> model(makeModel(nullptr));
        PSortFilterProxyModel proxy;
        proxy.setSourceModel(model.data());
        // With -1 the stock Qt proxy would search all columns, and no cell contains the pattern
        // set below. The rows are expected to pass all the same, leaving the grade list as the
        // sole filter.
        proxy.setFilterKeyColumn(-1);
        proxy.setFilterRegExp(QRegExp("zzz"));
        proxy.doFilter(1, {3}, true);
        QCOMPARE(visibleNames(proxy), (QStringList{"Anna", "Carl"}));
    }

    void emptyListClearsColumnFilter()
    {
        QScopedPointer<QStandardItemModel> model(makeModel(nullptr));
        PSortFilterProxyModel proxy;
        proxy.setSourceModel(model.data());
        proxy.doFilter(1, {1}, true);
        QCOMPARE(proxy.rowCount(), 1);
        QVERIFY(headerFiltered(model.data(), 1));
        // An empty list means no restriction for the column, not a restriction that nothing can
        // meet, so the count goes from one row back to four.
        proxy.doFilter(1, {}, true);
        QCOMPARE(proxy.rowCount(), 4);
        QVERIFY(!headerFiltered(model.data(), 1));
    }

    void filterWithoutUpdateWaitsForRefilter()
    {
        QScopedPointer<QStandardItemModel> model(makeModel(nullptr));
        PSortFilterProxyModel proxy;
        proxy.setSourceModel(model.data());
        // This call matters: the Qt proxy builds its row mapping on first use. Without it, the
        // count after doFilter would be the first use and would already see the new key list.
        QCOMPARE(proxy.rowCount(), 4);
        proxy.doFilter(1, {2}, false);
        QCOMPARE(proxy.rowCount(), 4);
        // The header mark waits together with the rows when the update argument is false.
        QVERIFY(!headerFiltered(model.data(), 1));
        proxy.setFilterRegExp(QRegExp(""));
        // The key list was stored earlier without taking effect. Rebuilding the mapping applies
        // it, and Dana is the one row with grade 2.
        proxy.invalidate();
        QCOMPARE(visibleNames(proxy), QStringList{"Dana"});
    }

    void clearResetsHeaderFlags()
    {
        QScopedPointer<QStandardItemModel> model(makeModel(nullptr));
        PSortFilterProxyModel proxy;
        proxy.setSourceModel(model.data());
        proxy.doFilter(1, {3}, true);
        // Together with grade 3 this leaves Carl, which explains the count of one after clear().
        proxy.doFilter(2, {1}, true);
        QVERIFY(headerFiltered(model.data(), 1) && headerFiltered(model.data(), 2));
        proxy.clear();
        QVERIFY(!headerFiltered(model.data(), 1));
        QVERIFY(!headerFiltered(model.data(), 2));
        // clear() does not re-filter by itself
        QCOMPARE(proxy.rowCount(), 1);
        proxy.invalidate();
        QCOMPARE(proxy.rowCount(), 4);
    }

    void newSourceModelDropsFilters()
    {
        QScopedPointer<QStandardItemModel> first(makeModel(nullptr));
        QScopedPointer<QStandardItemModel> second(makeModel(nullptr));
        PSortFilterProxyModel proxy;
        proxy.setSourceModel(first.data());
        proxy.doFilter(1, {3}, true);
        QVERIFY(headerFiltered(first.data(), 1));
        // Changing the source has to clear the mark on the old model, which still exists and could
        // be shown elsewhere, and must not carry the grade filter over to the new one.
        proxy.setSourceModel(second.data());
        QVERIFY(!headerFiltered(first.data(), 1));
        QCOMPARE(proxy.rowCount(), 4);
        // The values are sorted by key, so index 2 is key 3, the one that had been ticked for the
        // first model.
        QVERIFY(proxy.filterValues(1).at(2).checked == false);
    }

    void filterValuesSortedAndTicked()
    {
        QScopedPointer<QStandardItemModel> model(makeModel(nullptr));
        PSortFilterProxyModel proxy;
        proxy.setSourceModel(model.data());
        // The keys are given in descending order to show that the order of the filter list does
        // not affect the order of filterValues.
        proxy.doFilter(1, {3, 2}, true);
        const QList<ZUBFilter::Data> values = proxy.filterValues(1);
        // Four rows give three values because Anna and Carl share a key.
        QCOMPARE(values.size(), 3);
        QCOMPARE(values.at(0).key, QVariant(1));
        QCOMPARE(values.at(1).key, QVariant(2));
        QCOMPARE(values.at(2).key, QVariant(3));
        // Bob is hidden by the current filter, yet his key and text are listed. The values come
        // from the source rows, otherwise an unticked key could not be offered again.
        QCOMPARE(values.at(0).text, QString("grade one"));
        // Key 3 takes its text from the first row holding it, also while rows are hidden.
        QCOMPARE(values.at(2).text, QString("grade three"));
        QCOMPARE(values.at(0).checked, false);
        QCOMPARE(values.at(1).checked, true);
        QCOMPARE(values.at(2).checked, true);
    }

    void filterValuesRefusesBadSections()
    {
        // A proxy without a source model has to answer these questions too, with an empty list and
        // false.
        PSortFilterProxyModel empty;
        QVERIFY(empty.filterValues(1).isEmpty());
        QVERIFY(!empty.isFilterable(1));

        QScopedPointer<QStandardItemModel> model(makeModel(nullptr));
        PSortFilterProxyModel proxy;
        proxy.setSourceModel(model.data());
        QVERIFY(proxy.filterValues(-1).isEmpty());
        // The model has columns 0 to 2, so 3 is the first section past the end.
        QVERIFY(proxy.filterValues(3).isEmpty());
        QVERIFY(proxy.filterValues(4).isEmpty());
        QCOMPARE(proxy.filterValues(2).size(), 2);
        QVERIFY(proxy.isFilterable(1));
        QVERIFY(!proxy.isFilterable(0));
    }

    void sortDataOrder_data()
    {
        QTest::addColumn<SortData>("left");
        QTest::addColumn<SortData>("right");
        QTest::addColumn<bool>("less");

        // Pairs are compared from the front, first element before second, and the first difference
        // decides.
        QTest::newRow("second element decides") << sd({p(1, 2)}) << sd({p(1, 3)}) << true;
        QTest::newRow("second element larger") << sd({p(1, 3)}) << sd({p(1, 2)}) << false;
        // The additional pair counts although it holds zeros: a list that is a prefix of another
        // is the smaller one, whatever follows.
        QTest::newRow("prefix is less") << sd({p(1, 5)}) << sd({p(1, 5), p(0, 0)}) << true;
        QTest::newRow("longer not less") << sd({p(1, 5), p(0, 0)}) << sd({p(1, 5)}) << false;
        QTest::newRow("first element decides") << sd({p(2, 0)}) << sd({p(1, 9)}) << false;
        QTest::newRow("first element smaller") << sd({p(1, 9)}) << sd({p(2, 0)}) << true;
        // Equal lists must give false, since sorting needs a strict order in which nothing is less
        // than itself.
        QTest::newRow("equal") << sd({p(4, 4)}) << sd({p(4, 4)}) << false;
        QTest::newRow("later pair decides") << sd({p(1, 1), p(0, 1)}) << sd({p(1, 1), p(0, 2)})
                                            << true;
        QTest::newRow("strings") << sd({p("a", 0)}) << sd({p("b", 0)}) << true;
        QTest::newRow("empty vs one") << SortData() << sd({p(0, 0)}) << true;
    }

    void sortDataOrder()
    {
        QFETCH(SortData, left);
        QFETCH(SortData, right);
        QFETCH(bool, less);
        QCOMPARE(PSortFilterProxyModel::sortDataLess(left, right), less);
    }

    void sortsByPrimaryThenSecondaryKeys()
    {
        QScopedPointer<QStandardItemModel> model(makeModel(nullptr));
        PSortFilterProxyModel proxy;
        proxy.setSourceModel(model.data());
        proxy.sort(0, Qt::AscendingOrder);
        // Dana (0,7) < Bob (1,0) < Anna/Carl (2,0), the tie broken by secondary (0,0) < (1,0).
        QCOMPARE(visibleNames(proxy), (QStringList{"Dana", "Bob", "Carl", "Anna"}));
        // No two rows agree in both sort values, so descending order is the exact reverse of
        // ascending, ties on the primary value included.
        proxy.sort(0, Qt::DescendingOrder);
        QCOMPARE(visibleNames(proxy), (QStringList{"Anna", "Carl", "Bob", "Dana"}));
    }

    void fullyEqualKeysAreNotLess()
    {
        // Both rows start with identical primary and secondary values, a case that makeModel does
        // not offer.
        QStandardItemModel model(2, 1);
        for (int r = 0; r < 2; ++r) {
            model.setData(model.index(r, 0), QVariant::fromValue(sd({p(1, 1)})), Qt::UserRole + 3);
            model.setData(model.index(r, 0), QVariant::fromValue(sd({p(2, 2)})), Qt::UserRole + 4);
        }
        // lessThan is protected in the Qt base class. The using declaration makes it callable from
        // the test without changing its behaviour.
        struct Probe : PSortFilterProxyModel {
            using PSortFilterProxyModel::lessThan;
        } proxy;
        proxy.setSourceModel(&model);
        // lessThan takes indexes of the source model, not of the proxy. Both directions are
        // checked, as equality means that neither row is less.
        QVERIFY(!proxy.lessThan(model.index(0, 0), model.index(1, 0)));
        QVERIFY(!proxy.lessThan(model.index(1, 0), model.index(0, 0)));
        // Now the secondary values are (2, 2) and (2, 3) with equal primaries, so row 0 becomes
        // less than row 1 and the reverse stays false.
        model.setData(model.index(1, 0), QVariant::fromValue(sd({p(2, 3)})), Qt::UserRole + 4);
        QVERIFY(proxy.lessThan(model.index(0, 0), model.index(1, 0)));
        QVERIFY(!proxy.lessThan(model.index(1, 0), model.index(0, 0)));
    }
};

VX_TEST_MAIN(TestPSortFilterProxyModel)
#include "tst_psortfilterproxymodel.moc"
