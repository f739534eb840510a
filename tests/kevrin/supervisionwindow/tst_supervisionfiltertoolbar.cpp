/*
 * Drives a filter toolbar as a user would, with box rows, key strokes and mouse releases, and
 * checks the filter record it sends after each change. The toolbar gets its choices from an
 * organisation configuration; before that arrives it sends no record and has no department picker.
 * A configuration with departments sends one record at once, for the root department, so the tests
 * that count later changes either use one without departments or attach their spy after it. Each
 * record carries the complete criteria, not just the part that changed.
 */
#include "base/locale.h"
#include "base/widgets/customeditbox.h"
#include "base/widgets/customlineedit.h"
#include "common/ui/pcombobox.h"
#include "kevrin/supervisionwindow/selectdepartmentwidget.h"
#include "kevrin/supervisionwindow/supervisionfiltertoolbar.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QtTest>

using Data = VX::SupervisionFilteredData::Data;

namespace {

// A department is given as id, name and parent id, with 0 for the root: 11 and 13 lie under 10,
// and 12 lies under 11. Without departments the list stays empty, which makes the toolbar hide
// that part.
VX::GetOrgConfReponse orgConf(bool withDepts)
{
    VX::GetOrgConfReponse conf;
    conf.code = 0;
    conf.subjectInfos = {{3, "Maths"}, {4, "Music"}};
    conf.gradeInfos = {{7, "Grade 7"}, {8, "Grade 8"}};
    if (withDepts)
        conf.deptInfos = {{10, "School", 0}, {11, "Juniors", 10}, {12, "Class A", 11}, {13, "Seniors", 10}};
    return conf;
}

// The spy must have caught at least one signal, since last() on an empty list is not allowed.
// Callers check the count first.
Data lastRecord(const QSignalSpy& spy)
{
    return spy.last().at(0).value<Data>();
}

} // namespace

class TestSupervisionFilterToolbar : public QObject {
    Q_OBJECT

private:
    // Any name other than the two compared here gives the department box, so a misspelt name
    // doesn't fail by itself.
    static PComboBox* box(PSupervisionFilterToolbar& bar, const char* name)
    {
        const QString n = QString::fromLatin1(name);
        return n == "comboBoxSubject" ? bar.subjectBox() : n == "comboBoxGrade" ? bar.gradeBox() : bar.deptBox();
    }

private slots:
    // Loaded once, before any toolbar is built, because the expected texts below are the Chinese
    // ones from this table.
    void initTestCase() { VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt")); }

    void texts()
    {
        PSupervisionFilterToolbar bar;
        QCOMPARE(bar.findChild<QLabel*>("labelSubject")->text(), QStringLiteral("学科"));
        QCOMPARE(bar.findChild<QLabel*>("labelTeacher")->text(), QStringLiteral("主讲"));
        QCOMPARE(bar.searchBox()->lineEdit()->placeholderText(), QStringLiteral("姓名/手机号"));
        QCOMPARE(bar.searchBox()->lineEdit()->objectName(), QStringLiteral("PSupervisionFilterToolbarSearchLineEdit"));
        for (PComboBox* b : {bar.subjectBox(), bar.gradeBox(), bar.deptBox()}) {
            QCOMPARE(b->objectName(), QStringLiteral("PComboBoxV2"));
            QCOMPARE(b->view()->objectName(), QStringLiteral("comboBoxListViewV2"));
        }
        // The "all" entries checked next are the ones that come with the configuration.
        bar.setOrgConf(orgConf(false));
        QCOMPARE(bar.subjectBox()->itemText(0), QStringLiteral("全部学科"));
        QCOMPARE(bar.gradeBox()->itemText(0), QStringLiteral("全部年级"));
    }

    void firstConfigurationAppliesTheRootDepartment()
    {
        PSupervisionFilterToolbar bar;
        QSignalSpy changed(&bar, &PSupervisionFilterToolbar::sigFilterDataChanged);
        bar.setOrgConf(orgConf(true));
        // The record is sent inside setOrgConf, so it can be counted without waiting.
        QCOMPARE(changed.count(), 1);
        // Choosing a department means choosing everything below it too: 10 brings 11 and 13, and
        // 11 brings 12.
        QCOMPARE(lastRecord(changed).dept_id_list, (QList<int>{10, 11, 12, 13}));
        PComboBox* dept = box(bar, "comboBoxDept");
        // The box only displays the applied department. The choice is made in the separate picker,
        // which departmentClicks opens by a mouse release on this disabled box.
        QCOMPARE(dept->count(), 1);
        QCOMPARE(dept->itemText(0), QStringLiteral("School"));
        QVERIFY(!dept->isEnabled());
        // The lists come with their "all" entries first, without any record.
        PComboBox* subject = box(bar, "comboBoxSubject");
        // One "all" entry with data 0 and then the two subjects, so row 2 is Music with id 4.
        QCOMPARE(subject->count(), 3);
        QCOMPARE(subject->itemData(0).toInt(), 0);
        QCOMPARE(subject->itemText(2), QStringLiteral("Music"));
        QCOMPARE(subject->itemData(2).toInt(), 4);
        QCOMPARE(box(bar, "comboBoxGrade")->itemData(1).toInt(), 7);
    }

    void choosers_data()
    {
        QTest::addColumn<QString>("steps"); // s<row> subject, g<row> grade
        QTest::addColumn<QString>("records"); // "subject/grade" per emitted record
        // Row 1 is subject 3 and row 0 is the "all" entry with id 0, so the second record takes
        // the subject out again.
        QTest::newRow("subject, then all subjects") << "s1 s0" << "3/0 0/0";
        // Row 2 is grade 8. Choosing it again leaves the criteria as they were, so no second
        // record follows.
        QTest::newRow("grade twice the same") << "g2 g2" << "0/8";
        // The second record still has subject 4, which shows that the choices add up.
        QTest::newRow("subject and grade") << "s2 g1" << "4/0 4/7";
        QTest::newRow("all grades while all") << "g0" << "";
    }

    void choosers()
    {
        QFETCH(QString, steps);
        QFETCH(QString, records);
        PSupervisionFilterToolbar bar;
        bar.setOrgConf(orgConf(false));
        // Attached after the configuration so that only the steps are recorded.
        QSignalSpy changed(&bar, &PSupervisionFilterToolbar::sigFilterDataChanged);
        for (const QString& step : steps.split(' ', Qt::SkipEmptyParts)) {
            PComboBox* b = box(bar, step.startsWith('s') ? "comboBoxSubject" : "comboBoxGrade");
            // A step is a letter and a row, so "s2" means row 2 of the subject box.
            const int row = step.mid(1).toInt();
            // The same row again is no change of the box; the handler still sees it once.
            if (b->currentIndex() == row)
                QMetaObject::invokeMethod(&bar, step.startsWith('s') ? "onSubjectIndexChanged" : "onGradeIndexChanged",
                                          Q_ARG(int, row));
            else
                b->setCurrentIndex(row);
        }
        QStringList got;
        for (const QList<QVariant>& args : changed) {
            const Data d = args.at(0).value<Data>();
            got << QStringLiteral("%1/%2").arg(d.subject_id).arg(d.grade_id);
        }
        QCOMPARE(got.join(' '), records);
    }

    void typing()
    {
        PSupervisionFilterToolbar bar;
        bar.show();
        QSignalSpy changed(&bar, &PSupervisionFilterToolbar::sigFilterDataChanged);
        QLineEdit* edit = bar.searchBox()->lineEdit();
        QTest::keyClicks(edit, "Li");
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QStringList contents;
        for (const QList<QVariant>& args : changed)
            contents << args.at(0).value<Data>().content;
        // Each key stroke sends its own record, and emptying the box by Backspace sends one with
        // an empty text.
        QCOMPARE(contents, (QStringList{"L", "Li", "L", ""}));

        QTest::keyClicks(edit, "138");
        // Drops the three records of typing 138, so the next count belongs to the clear button
        // alone.
        changed.clear();
        QMetaObject::invokeMethod(bar.searchBox(), "slotClearBtnClicked");
        // Clearing three characters at once is one change and sends one record.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(lastRecord(changed).content, QString());
        QVERIFY(edit->text().isEmpty());
    }

    void departmentClicks()
    {
        PSupervisionFilterToolbar bar;
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        bar.setOrgConf(orgConf(true));
        PComboBox* dept = box(bar, "comboBoxDept");
        PSelectDepartmentWidget* picker = bar.departmentPicker();
        // The picker is there once the configuration has departments; beforeTheConfiguration
        // checks that there is none earlier.
        QVERIFY(picker);
        QVERIFY(!picker->isVisible());
        // The right button is swallowed and opens nothing.
        QTest::mouseRelease(dept, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
        QVERIFY(!picker->isVisible());
        QTest::mouseRelease(dept, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QVERIFY(picker->isVisible());
        // The picker opens in screen coordinates, left-aligned with the box and 5 pixels below its
        // lower edge.
        QCOMPARE(picker->pos(), dept->mapToGlobal(QPoint(0, dept->height() + 5)));

        // Attached after setOrgConf, whose own record for the root department must not count.
        QSignalSpy changed(&bar, &PSupervisionFilterToolbar::sigFilterDataChanged);
        // The department already applied changes nothing.
        emit picker->sigDeptSelected(picker->currentDept());
        QCOMPARE(changed.count(), 0);
    }

    void withoutDepartments()
    {
        PSupervisionFilterToolbar bar;
        // A child of a hidden window is never visible. Showing the bar is what gives the checks
        // for hidden widgets their meaning, and the grade label proves that the rest is still
        // there.
        bar.show();
        QSignalSpy changed(&bar, &PSupervisionFilterToolbar::sigFilterDataChanged);
        bar.setOrgConf(orgConf(false));
        // With no departments there is no root to apply, so the criteria stay as they were and
        // nothing is sent.
        QCOMPARE(changed.count(), 0);
        QVERIFY(bar.filterData().dept_id_list.isEmpty());
        QVERIFY(!bar.findChild<QLabel*>("labelDept")->isVisible());
        QVERIFY(!box(bar, "comboBoxDept")->isVisible());
        QVERIFY(bar.findChild<QLabel*>("labelGrade")->isVisible());
        // The spacer after the grade box and the one after the department label shrink to nothing.
        QLayout* layout = bar.layout();
        int zeroSpacers = 0;
        for (int i = 0; i < layout->count(); ++i) {
            // spacerItem() is null for a widget or a nested layout, so only real spacers are
            // looked at. A null size hint means 0 by 0.
            if (QSpacerItem* s = layout->itemAt(i)->spacerItem())
                zeroSpacers += s->sizeHint().isNull() ? 1 : 0;
        }
        QCOMPARE(zeroSpacers, 2);
        // Department clicks are swallowed without effect.
        QTest::mouseRelease(box(bar, "comboBoxDept"), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        QCOMPARE(changed.count(), 0);
    }

    void beforeTheConfiguration()
    {
        PSupervisionFilterToolbar bar;
        QSignalSpy changed(&bar, &PSupervisionFilterToolbar::sigFilterDataChanged);
        PComboBox* subject = box(bar, "comboBoxSubject");
        // The box already has four entries before any configuration arrives.
        QCOMPARE(subject->count(), 4);
        // Row 2 is a real change of the box, yet no record may come of it until a configuration
        // has been set.
        subject->setCurrentIndex(2);
        QCOMPARE(changed.count(), 0);
        QTest::mouseRelease(box(bar, "comboBoxDept"), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        QVERIFY(!bar.departmentPicker());
    }
};

QTEST_MAIN(TestSupervisionFilterToolbar)
#include "tst_supervisionfiltertoolbar.moc"
