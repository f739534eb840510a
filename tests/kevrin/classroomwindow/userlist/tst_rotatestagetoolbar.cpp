// The rotating-stage bar: its choices for group and other courses, choices reaching the
// stage manager, the switch writing the room's rotation record, and outside changes.

#include "userlisttestsupport.h"

#include "common/ui/pcombobox.h"
#include "kevrin/classroomwindow/userlist/protatestagetoolbar.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using UserListTest::Room;

namespace {

// Compared with event.b in switchWritesTheRoom(), so that operations on other keys of the room do
// not enter the counts.
constexpr quint32 kRotateKey = 0x06000000;

QStringList itemTexts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// The values are kept under Qt::UserRole + 1, not under the Qt::UserRole that itemData() reads by
// default. Without the explicit role every value would be read from the wrong place.
QList<int> itemValues(const QComboBox* combo)
{
    QList<int> values;
    for (int i = 0; i < combo->count(); ++i)
        values << combo->itemData(i, Qt::UserRole + 1).toInt();
    return values;
}

QString text(const char* key)
{
    return VX::Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

} // namespace

class TestRotateStageToolbar : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(CameraTest::loadTexts());
        QVERIFY(ModelTest::startModel());
    }

    void cleanupTestCase() { ModelTest::stopModel(); }

    // The stage and course managers are singletons that outlive each test, so rotation and the
    // group flag are put back here, even after a failed check. The loop settings are restored by
    // the tests that change them.
    void cleanup()
    {
        PStageManager::getInstance()->setIsRotatingStage(false, false);
        PCourseManager::getInstance()->setHaveGroupFlag(0);
    }

    void contents_data()
    {
        QTest::addColumn<bool>("group");
        QTest::addColumn<QStringList>("userTexts");
        // The values belong to the choices and are not their indices: the second choice carries 2
        // in a group course and 1 in any other.
        QTest::addColumn<QList<int>>("userValues");
        QTest::newRow("group course") << true << QStringList{text("IDS_SINGLE"), text("IDS_GROUPNAME")}
                                      << QList<int>{0, 2};
        QTest::newRow("other course") << false << QStringList{text("IDS_SINGLE"), text("IDS_MUTIL")}
                                      << QList<int>{0, 1};
    }

    void contents()
    {
        QFETCH(bool, group);
        QFETCH(QStringList, userTexts);
        QFETCH(QList<int>, userValues);
        // The flag and the loop settings are set before the bar is made, because the bar takes its
        // choices and its selection from them while it is being built.
        PCourseManager::getInstance()->setHaveGroupFlag(group ? 1 : 0);
        PStageManager* stage = PStageManager::getInstance();
        stage->setLoopType(1);
        stage->setLoopTimeType(30);
        PRotateStageToolbar bar;
        const auto& ui = bar.ui();
        QCOMPARE(bar.objectName(), QStringLiteral("PRotateStageToolbar"));
        QCOMPARE(itemTexts(ui.comboBoxUser), userTexts);
        QCOMPARE(itemValues(ui.comboBoxUser), userValues);
        QCOMPARE(itemTexts(ui.comboBoxLoop), (QStringList{text("IDS_ORDER"), text("IDS_RANDOM")}));
        QCOMPARE(itemTexts(ui.comboBoxSecs), (QStringList{"10", "15", "30", "60"}));
        // The values equal the displayed seconds, so the stage manager's 30 selects the third
        // item.
        QCOMPARE(itemValues(ui.comboBoxSecs), (QList<int>{10, 15, 30, 60}));
        // The stage manager's settings are selected.
        QCOMPARE(ui.comboBoxLoop->currentIndex(), 1);
        QCOMPARE(ui.comboBoxSecs->currentText(), QStringLiteral("30"));
        QCOMPARE(ui.comboBoxUser->currentIndex(), 0);
        QCOMPARE(ui.labelSecs->text(), QStringLiteral("秒/次"));
        QCOMPARE(ui.btnRotateStage->size(), QSize(42, 20));
        QVERIFY(ui.btnRotateStage->isCheckable());
        // The casts give the list a single element type, so the three boxes can share the same
        // checks.
        for (const QComboBox* combo : {static_cast<QComboBox*>(ui.comboBoxUser), static_cast<QComboBox*>(ui.comboBoxLoop),
                                       static_cast<QComboBox*>(ui.comboBoxSecs)}) {
            QCOMPARE(combo->objectName(), QStringLiteral("PComboBox"));
            QCOMPARE(combo->minimumWidth(), 54);
            QCOMPARE(combo->maximumWidth(), 54);
        }
        // Rotation off: only the title and the switch.
        QVERIFY(!ui.btnRotateStage->isChecked());
        // The bar is not shown in this test, so isVisible() would be false in any case. isHidden()
        // tells whether the options themselves were hidden.
        QVERIFY(ui.widget_op->isHidden());
        QVERIFY(!ui.comboBoxSecs->isEnabled());
        // Puts the shared stage manager back to the values that choices() also leaves behind, so
        // the next test does not start from 1 and 30.
        stage->setLoopType(0);
        stage->setLoopTimeType(15);
    }

    // Choices go to the stage manager; a value no item carries leaves the selection; later
    // changes in the stage manager are not followed by the boxes.
    void choices()
    {
        PStageManager* stage = PStageManager::getInstance();
        PRotateStageToolbar bar;
        const auto& ui = bar.ui();
        // The item's value is what gets passed on, not its index: index 3 must arrive as 60.
        ui.comboBoxSecs->setCurrentIndex(3);
        QCOMPARE(stage->getLoopTimeType(), 60);
        ui.comboBoxLoop->setCurrentIndex(1);
        QCOMPARE(stage->getLoopType(), 1);
        // Index 1 means value 1 here because cleanup() leaves the group flag at 0. In a group
        // course the same index would carry 2.
        ui.comboBoxUser->setCurrentIndex(1);
        QCOMPARE(stage->getLoopObjectType(), 1);

        // Re-choosing the selected item changes nothing, not even a setting changed elsewhere.
        stage->setLoopTimeType(10);
        // The box already stands at index 3, so no change is reported and the 10 set from outside
        // survives, although the box goes on showing 60.
        ui.comboBoxSecs->setCurrentIndex(3);
        QCOMPARE(stage->getLoopTimeType(), 10);
        QCOMPARE(ui.comboBoxSecs->currentText(), QStringLiteral("60"));

        // No item carries 45, so the box stays at 60 instead of falling to an empty selection.
        bar.setComboxIndex(ui.comboBoxSecs, 45);
        QCOMPARE(ui.comboBoxSecs->currentText(), QStringLiteral("60"));
        bar.setComboxIndex(ui.comboBoxSecs, 15);
        QCOMPARE(ui.comboBoxSecs->currentText(), QStringLiteral("15"));
        QCOMPARE(stage->getLoopTimeType(), 10); // set quietly
        // Both helpers must accept a null combo box. Nothing is compared afterwards, and the check
        // is that the calls return.
        bar.setComboxIndex(nullptr, 15);
        bar.addComboItem(nullptr, QStringLiteral("x"), 1);

        // The stage manager is shared by all tests, so each of the three settings changed above is
        // restored.
        stage->setLoopType(0);
        stage->setLoopObjectType(0);
        stage->setLoopTimeType(15);
    }

    // The teacher's switch turns the rotation on and writes the room's record; switching it
    // off elsewhere hides the options without a click.
    void switchWritesTheRoom()
    {
        Room room;
        QVERIFY(room.enter(100, OrvixSdk::IDENTITY_TEACHER));
        // The helper is a second member of the room. What it receives shows that the record really
        // left this client, which the local stage manager could not tell.
        QVERIFY(room.ensureHelper());
        // Drops what the helper received while joining, so keyOps() starts from zero.
        room.driver().member(Room::kHelper)->clear();
        PRotateStageToolbar bar;
        // The bar has to be shown, because the isVisible() checks below would be false for any
        // child of a hidden bar.
        bar.show();
        const auto& ui = bar.ui();
        QVERIFY(!ui.widget_op->isVisible());

        ui.btnRotateStage->click();
        PStageManager* stage = PStageManager::getInstance();
        // The local state is checked without waiting, so it must change within the click. The
        // room's record travels separately and is polled for below.
        QVERIFY(stage->isRotatingStage());
        QVERIFY(ui.btnRotateStage->isChecked());
        QVERIFY(ui.widget_op->isVisible());
        QVERIFY(ui.comboBoxUser->isEnabled() && ui.comboBoxLoop->isEnabled() && ui.comboBoxSecs->isEnabled());
        // Counts what the helper has received so far for one operation on the rotation key, with
        // the operation in event.a and the key in event.b. The total is cumulative, so SET and
        // DELETE are asked for separately.
        auto keyOps = [&room](int operation) {
            int count = 0;
            for (const OrvixSdk::RoomEvent& event :
                 room.driver().member(Room::kHelper)->received(OrvixSdk::RoomEventKind::KVOp)) {
                if (event.b == kRotateKey && int(event.a) == operation)
                    ++count;
            }
            return count;
        };
        // The macro calls keyOps() again until it returns 1 or 15 seconds pass, as the event
        // reaches the helper through the room.
        QTRY_COMPARE_WITH_TIMEOUT(keyOps(OrvixSdk::KV_OPERATION_SET), 1, 15000);

        ui.btnRotateStage->click();
        QVERIFY(!stage->isRotatingStage());
        QVERIFY(!ui.widget_op->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(keyOps(OrvixSdk::KV_OPERATION_DELETE), 1, 15000);

        // From outside, without the room.
        stage->setIsRotatingStage(true, false);
        // The bar must follow the manager's change at once: the options appear and the switch
        // turns on with no click involved.
        QVERIFY(ui.widget_op->isVisible());
        QVERIFY(ui.btnRotateStage->isChecked());
        stage->setIsRotatingStage(false, false);
        QVERIFY(!ui.btnRotateStage->isChecked());
        QVERIFY(!ui.widget_op->isVisible());
        // The options are disabled as well as hidden, the same state contents() expects of a new
        // bar while rotation is off.
        QVERIFY(!ui.comboBoxLoop->isEnabled());
    }
};

QTEST_MAIN(TestRotateStageToolbar)
#include "tst_rotatestagetoolbar.moc"
