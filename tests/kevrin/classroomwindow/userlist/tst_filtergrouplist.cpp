// The roster's group filter popup: "All" follows the groups, OK hands back the checked
// entries with the caller's tag, the list's height, and the rows' look.

#include "base/locale.h"
#include "kevrin/classroomwindow/userlist/filtergrouplistwidget.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using VX::FilterGroupListItemWidget;
using VX::FilterGroupListWidget;

// Test data columns are stored and fetched by metatype, so QList<bool> needs one for addColumn and
// QFETCH below.
Q_DECLARE_METATYPE(QList<bool>)

namespace {

// The fill goes through QVector for its count-and-value constructor, then toList makes the QList
// that the data columns expect. An n of 0 gives an empty list.
QList<bool> repeated(int n, bool value)
{
    return QList<bool>() << QVector<bool>(n, value).toList();
}

// The index is written into key and text, so cases() can tell which entry came back: index 2
// becomes key "g2" and text "Group 2". Entry i sits in popup row i + 1, because row 0 is "All".
QList<ZUBFilter::Data> entries(const QList<bool>& checked)
{
    QList<ZUBFilter::Data> list;
    for (int i = 0; i < checked.size(); ++i)
        list << ZUBFilter::Data{QStringLiteral("g%1").arg(i), QStringLiteral("Group %1").arg(i), checked.at(i)};
    return list;
}

// Reads the check boxes' state as the popup now holds it, "All" included, so the result is one
// longer than the list given to entries(). The popup is not const because its accessors are used
// to reach the rows.
QList<bool> rowStates(FilterGroupListWidget& popup)
{
    QList<bool> states;
    for (int i = 0; i < popup.listWidget()->count(); ++i)
        states << popup.row(i)->isChecked();
    return states;
}

} // namespace

class TestFilterGroupList : public QObject {
    Q_OBJECT

private slots:
    // The texts are loaded before any popup is built, since cases() compares the first row's text
    // with the IDS_ALL string.
    void initTestCase() { VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt")); }

    // Entries checked at start, the rows clicked (0 is "All"), the tag, OK or Cancel ->
    // the rows afterwards ("All" first), the list's height, and what OK hands back
    // (entry indices; absent when nothing is emitted).
    void cases_data()
    {
        QTest::addColumn<QList<bool>>("checked");
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<QVariant>("tag");
        QTest::addColumn<QString>("finish");
        QTest::addColumn<QList<bool>>("rows");
        // The expected heights are 26 for each row, "All" included, up to a limit of 180: three
        // groups make four rows and 4 x 26 = 104.
        QTest::addColumn<int>("listHeight");
        // These indices count entries, not rows, so index 0 is popup row 1. An empty list means
        // the signal came with no entries, while {-1} marks that no signal is expected at all.
        QTest::addColumn<QList<int>>("emitted");
        using B = QList<bool>;
        using I = QList<int>;
        // Row 3 is entry 2, the one group not yet checked. Its click completes the set, so "All"
        // turns on without being clicked itself.
        QTest::newRow("two of three; checking the third checks All")
            << B{true, true, false} << I{3} << QVariant() << "ok" << B{true, true, true, true} << 104 << I{0, 1, 2};
        QTest::newRow("unchecking All unchecks every group; OK emits nothing checked")
            << B{true, true, true} << I{0} << QVariant() << "ok" << B{false, false, false, false} << 104 << I{};
        // "All" starts unchecked because the first group is, so a single click turns on all three
        // rows: 3 x 26 = 78.
        QTest::newRow("All checks every group")
            << B{false, true} << I{0} << QVariant() << "ok" << B{true, true, true} << 78 << I{0, 1};
        QTest::newRow("unchecking one group unchecks All")
            << B{true, true} << I{2} << QVariant() << "ok" << B{false, true, false} << 78 << I{0};
        // No row is clicked, so the rows show the states passed to the constructor and the one
        // entry handed back is the one that was given checked.
        QTest::newRow("tag comes back") << B{false, true} << I{} << QVariant(3) << "ok" << B{false, false, true}
                                        << 78 << I{1};
        QTest::newRow("cancel emits nothing") << B{true} << I{0} << QVariant(3) << "cancel" << B{false, false} << 52
                                              << I{-1};
        QTest::newRow("five entries fit") << repeated(5, false) << I{} << QVariant() << "ok" << repeated(6, false) << 156 << I{};
        // Nine rows would need 9 x 26 = 234, which is over the limit, so the list stays at 180.
        QTest::newRow("eight entries scroll") << repeated(8, true) << I{} << QVariant() << "ok" << repeated(9, true) << 180
                                              << I{0, 1, 2, 3, 4, 5, 6, 7};
        // The sole row gives a height of 26. Two clicks leave "All" where it began, and OK still
        // emits, with an empty list.
        QTest::newRow("no entries: All alone, unchecked") << B{} << I{0, 0} << QVariant() << "ok" << B{false} << 26
                                                          << I{};
    }

    void cases()
    {
        QFETCH(QList<bool>, checked);
        QFETCH(QList<int>, clicks);
        QFETCH(QVariant, tag);
        QFETCH(QString, finish);
        QFETCH(QList<bool>, rows);
        QFETCH(int, listHeight);
        QFETCH(QList<int>, emitted);
        const QList<ZUBFilter::Data> given = entries(checked);
        FilterGroupListWidget popup(given);
        // Without a tag setValue is skipped, and the comparison after OK then requires the popup's
        // own default to be an invalid QVariant.
        if (tag.isValid())
            popup.setValue(tag);
        popup.show();
        QCOMPARE(popup.width(), 128);
        QCOMPARE(popup.listWidget()->height(), listHeight);
        QCOMPARE(popup.row(0)->type(), 1);
        QCOMPARE(popup.row(0)->data().text, VX::Locale::GetInstance()->GetStringFromID("IDS_ALL"));
        // The spy is in place before the rows are clicked, so the counts checked later also prove
        // that toggling rows emits nothing by itself.
        QSignalSpy finished(&popup, &FilterGroupListWidget::sigSelectFinished);
        for (int row : clicks)
            popup.row(row)->checkBox()->click();
        QCOMPARE(rowStates(popup), rows);
        // The buttons are found by object name, so renaming btnOK or btnCancel makes findChild
        // return null and this line would dereference it.
        popup.findChild<QPushButton*>(finish == "ok" ? QStringLiteral("btnOK") : QStringLiteral("btnCancel"))->click();
        QVERIFY(!popup.isVisible());
        // Cancel ends the test here, since there are no signal arguments to read.
        if (emitted == QList<int>{-1}) {
            QCOMPARE(finished.count(), 0);
            return;
        }
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0), tag);
        const auto values = finished.at(0).at(1).value<QList<ZUBFilter::Data>>();
        QCOMPARE(values.size(), emitted.size());
        // The sizes were compared just above, and a failed QCOMPARE returns from the test, so the
        // indexing stays in range. The order must match too: entries come back in the order they
        // were given.
        for (int i = 0; i < emitted.size(); ++i) {
            QCOMPARE(values.at(i).key, given.at(emitted.at(i)).key);
            QCOMPARE(values.at(i).text, given.at(emitted.at(i)).text);
            // The returned state is the current one, not the one passed in: in the first case
            // entry 2 was given unchecked and comes back checked.
            QVERIFY(values.at(i).checked);
        }
    }

    // Drives a single row without a popup, following its background through hovering, a state set
    // from code and a user's click.
    void rowLook()
    {
        FilterGroupListItemWidget row(0, ZUBFilter::Data{QVariant(1), QStringLiteral("<b>x</b>"), false});
        QSignalSpy changed(&row, &FilterGroupListItemWidget::sigCheckedChanged);
        QVERIFY(row.styleSheet().contains("#FFFFFF"));
        // The events are sent by hand, so the result does not depend on where the real pointer is.
        // sendEvent does not take ownership, which is why the same two stack objects can be sent
        // again further down.
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(&row, &enter);
        QVERIFY(row.styleSheet().contains("#F5F5F5"));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&row, &leave);
        QVERIFY(row.styleSheet().contains("#FFFFFF"));
        // Set from code: grey, no signal; a checked row stays grey when the pointer leaves.
        row.setChecked(true);
        // The count must still be zero here, so that the single signal counted after the click can
        // be put down to the click alone.
        QCOMPARE(changed.count(), 0);
        QVERIFY(row.data().checked);
        QCoreApplication::sendEvent(&row, &enter);
        QCoreApplication::sendEvent(&row, &leave);
        QVERIFY(row.styleSheet().contains("#F5F5F5"));
        // The row was checked from code, so this click turns it off. The signal carries the index
        // given to the constructor, 0, and the new state, false, and the row's own data has
        // changed with it.
        row.checkBox()->click();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toInt(), 0);
        QCOMPARE(changed.at(0).at(1).toBool(), false);
        QVERIFY(!row.data().checked);
    }
};

QTEST_MAIN(TestFilterGroupList)
#include "tst_filtergrouplist.moc"
